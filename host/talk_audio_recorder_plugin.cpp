#include "talk_audio_recorder_plugin.h"

#include "commons/storage/posix_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <gst/gst.h>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

const QString TalkAudioRecorderPlugin::channelName = QStringLiteral("kestrova/talk_audio_recorder");
const QString TalkAudioRecorderPlugin::endedNotice = QStringLiteral("recordingEnded");

namespace {

// AAC, mono, 44.1 kHz, in fragments of one second: the muxer writes each second's index with its
// samples, so a file cut off by a kill still decodes up to its last whole fragment.
constexpr const char *kPipeline = "pulsesrc name=src client-name=kestrova ! audioconvert ! audioresample "
                                  "! audio/x-raw,rate=44100,channels=1 ! avenc_aac "
                                  "! mp4mux fragment-duration=1000 ! filesink name=sink buffer-mode=unbuffered";

std::function<bool()> &inputProbe()
{
    static std::function<bool()> probe;
    return probe;
}

struct SettingsProgram
{
    QString program;
    QStringList arguments;
};

// The programs tried for the sound settings, in order: those of the desktops named (as in
// XDG_CURRENT_DESKTOP, "ubuntu:GNOME"), then the mixers any desktop may have.
QList<SettingsProgram> soundSettingsPrograms(const QString &desktops)
{
    // Each desktop's own settings at its sound page, by the names XDG_CURRENT_DESKTOP gives.
    // The variable only chooses among these fixed programs and arguments; nothing of it reaches
    // a command line.
    static const QList<std::pair<QString, QList<SettingsProgram>>> byDesktop = {
        {QStringLiteral("gnome"), {{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}}}},
        {QStringLiteral("kde"),
         {{QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
          {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_pulseaudio")}}}},
        {QStringLiteral("x-cinnamon"), {{QStringLiteral("cinnamon-settings"), {QStringLiteral("sound")}}}},
        {QStringLiteral("budgie"), {{QStringLiteral("budgie-control-center"), {QStringLiteral("sound")}}}},
        {QStringLiteral("unity"), {{QStringLiteral("unity-control-center"), {QStringLiteral("sound")}}}},
        {QStringLiteral("mate"), {{QStringLiteral("mate-volume-control"), {}}}},
        {QStringLiteral("lxqt"), {{QStringLiteral("pavucontrol-qt"), {}}}},
    };
    // The sound mixers any desktop may carry (Xfce's own choice among them), at their input page
    // where they have one.
    static const QList<SettingsProgram> anyDesktop = {
        {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
        {QStringLiteral("pavucontrol-qt"), {}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
    };
    QList<SettingsProgram> programs;
    for (const QString &desktop : desktops.toLower().split(u':', Qt::SkipEmptyParts)) {
        for (const auto &[name, own] : byDesktop) {
            if (name == desktop.trimmed())
                programs << own;
        }
    }
    programs << anyDesktop;
    return programs;
}

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

QString errorText(GstMessage *message, bool *notAuthorized = nullptr)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("Recorder error");
    if (notAuthorized)
        *notAuthorized = error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED;
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

struct BusWatch
{
    TalkAudioRecorderPlugin *plugin;
    quint64 generation;
    std::function<void(quint64)> onEnded;
};

// Runs on a streaming thread. Errors and ends of stream stay queued for a waiting stop; they
// also tell the worker, which ignores them unless they end the current recording.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type != GST_MESSAGE_ERROR && type != GST_MESSAGE_EOS)
        return GST_BUS_DROP;
    auto *watch = static_cast<BusWatch *>(data);
    watch->onEnded(watch->generation);
    return GST_BUS_PASS;
}

void deleteBusWatch(gpointer data) { delete static_cast<BusWatch *>(data); }

} // namespace

struct TalkAudioRecorderPlugin::Recording
{
    GstElement *pipeline = nullptr;
    quint64 generation = 0;
};

TalkAudioRecorderPlugin::TalkAudioRecorderPlugin(ChannelRegistry *registry)
    : _registry(registry)
{
    _queue.setMaxThreadCount(1);
    _queue.setObjectName(QStringLiteral("kestrova.talk_audio_recorder"));
}

TalkAudioRecorderPlugin::~TalkAudioRecorderPlugin()
{
    _closing = true;
    // A recording still running is finished properly, so its file is whole.
    _queue.start([this] {
        if (_recording)
            finishRecording(*_recording, kStopLimitMs);
        _recording.reset();
    });
    _queue.waitForDone();
}

void TalkAudioRecorderPlugin::registerWith(ChannelRegistry &registry, const QString &key)
{
    registry.registerHandler(channelName, std::make_shared<TalkAudioRecorderPlugin>(&registry), key);
}

void TalkAudioRecorderPlugin::handleMethodCall(const QString &method, const QVariantMap &args, Reply reply)
{
    // The sound server grants access itself; a refusal shows up when the device is opened.
    if (method == QLatin1String("hasPermission") || method == QLatin1String("requestPermission")) {
        reply(ChannelResult::success(true));
        return;
    }
    if (method == QLatin1String("start")) {
        const QVariant path = args.value(QStringLiteral("path"));
        if (path.typeId() != QMetaType::QString) {
            reply(ChannelResult::errorReply(QStringLiteral("recordFailed"), QStringLiteral("Missing path")));
            return;
        }
        // The device list is read here, on the main thread, where the multimedia module lives.
        const bool inputPresent = hasAudioInputDevice();
        post([path = path.toString(), inputPresent, reply](TalkAudioRecorderPlugin &self) {
            self.startRecording(path, inputPresent, reply);
        });
        return;
    }
    if (method == QLatin1String("stop")) {
        post([reply](TalkAudioRecorderPlugin &self) { self.stopRecording(reply); });
        return;
    }
    if (method == QLatin1String("cancel")) {
        // Only an explicit keepFile false (the abort of a failed start) deletes the file.
        const QVariant keep = args.value(QStringLiteral("keepFile"));
        const bool keepFile = !(keep.typeId() == QMetaType::Bool && !keep.toBool());
        post([keepFile, reply](TalkAudioRecorderPlugin &self) { self.cancelRecording(keepFile, reply); });
        return;
    }
    if (method == QLatin1String("openMicrophoneSettings")) {
        reply(ChannelResult::success(openMicrophoneSettings()));
        return;
    }
    reply(ChannelResult{ChannelStatus::missingPlugin, {}, QStringLiteral("not implemented: ") + method, {}});
}

void TalkAudioRecorderPlugin::post(std::function<void(TalkAudioRecorderPlugin &)> work)
{
    // The destructor waits for the queue, so a queued item never outlives the handler.
    _queue.start([this, work = std::move(work)] { work(*this); });
}

void TalkAudioRecorderPlugin::answer(const Reply &reply, ChannelResult result)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reply, result = std::move(result)] { reply(result); }, Qt::QueuedConnection);
}

void TalkAudioRecorderPlugin::startRecording(const QString &path, bool inputPresent, const Reply &reply)
{
    const QString recordFailed = QStringLiteral("recordFailed");
    if (!inputPresent) {
        answer(reply, ChannelResult::errorReply(QStringLiteral("no_input"), QStringLiteral("No audio input device")));
        return;
    }
    const QFileInfo file(path);
    if (path.isEmpty() || !ensurePrivateDir(file.absolutePath())) {
        answer(reply, ChannelResult::errorReply(recordFailed, QStringLiteral("Could not create the folder of ") + path));
        return;
    }
    if (file.exists() && !QFile::remove(path)) {
        answer(reply, ChannelResult::errorReply(recordFailed, QStringLiteral("Could not remove ") + path));
        return;
    }
    // The sink opens the file it finds and keeps its modes, so the talk's audio is made
    // owner-only before the sink ever sees it.
    if (const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        fd >= 0) {
        ::close(fd);
    } else {
        answer(reply, ChannelResult::errorReply(recordFailed, QStringLiteral("Could not create ") + path));
        return;
    }

    // GStreamer starts with the first talk, never with the program: its start loads a good many
    // libraries and its registry (on a new home folder it scans every plug-in, for seconds), and
    // wherever else it ran it slowed the screens in use at that moment several times over.
    ensureGstreamer();
    GError *parseError = nullptr;
    GstElement *pipeline = gst_parse_launch(kPipeline, &parseError);
    if (!pipeline || parseError) {
        const QString text = parseError ? QString::fromUtf8(parseError->message) : QStringLiteral("No pipeline");
        if (parseError)
            g_error_free(parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        answer(reply, ChannelResult::errorReply(recordFailed, text));
        return;
    }
    // The path is set as a property, never spliced into the pipeline text.
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);

    auto recording = std::make_unique<Recording>();
    recording->pipeline = pipeline;
    recording->generation = ++_generation;
    GstBus *bus = gst_element_get_bus(pipeline);
    auto *watch = new BusWatch{this, recording->generation, [this](quint64 generation) {
                                   post([generation](TalkAudioRecorderPlugin &self) {
                                       self.recordingEndedByItself(generation);
                                   });
                               }};
    gst_bus_set_sync_handler(bus, &onBusMessage, watch, &deleteBusWatch);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const GstStateChangeReturn reached =
        gst_element_get_state(pipeline, nullptr, nullptr, GstClockTime(kStartLimitMs) * GST_MSECOND);
    if (reached == GST_STATE_CHANGE_FAILURE || reached == GST_STATE_CHANGE_ASYNC) {
        bool notAuthorized = false;
        QString text = QStringLiteral("Recorder failed to start");
        if (GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            text = errorText(message, &notAuthorized);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        tearDown(*recording);
        // The abort of a failed start is the one case that deletes a recording: nothing was kept.
        QFile::remove(path);
        if (notAuthorized)
            answer(reply, ChannelResult::errorReply(QStringLiteral("permission"), QStringLiteral("Microphone permission denied")));
        else
            answer(reply, ChannelResult::errorReply(recordFailed, text));
        return;
    }
    gst_object_unref(bus);

    // The earlier recording, if any, is finished properly so its file is whole.
    if (_recording)
        finishRecording(*_recording, kStopLimitMs);
    _recording = std::move(recording);
    _currentPath = path;
    answer(reply, ChannelResult::success());
}

void TalkAudioRecorderPlugin::stopRecording(const Reply &reply)
{
    const QString path = _currentPath;
    _currentPath.clear();
    if (!_recording) {
        answer(reply, ChannelResult::success(path.isEmpty() ? QVariant() : QVariant(path)));
        return;
    }
    bool timedOut = false;
    const QString error = finishRecording(*_recording, kStopLimitMs, &timedOut);
    _recording.reset();
    // A stop that outlasts its limit still gives the file: it holds every whole fragment.
    if (!error.isEmpty() && !timedOut)
        answer(reply, ChannelResult::errorReply(QStringLiteral("recordFailed"), error));
    else
        answer(reply, ChannelResult::success(path));
}

void TalkAudioRecorderPlugin::cancelRecording(bool keepFile, const Reply &reply)
{
    const QString path = _currentPath;
    _currentPath.clear();
    if (_recording)
        finishRecording(*_recording, kStopLimitMs);
    _recording.reset();
    if (!keepFile && !path.isEmpty())
        QFile::remove(path);
    answer(reply, ChannelResult::success());
}

void TalkAudioRecorderPlugin::recordingEndedByItself(quint64 generation)
{
    if (!_recording || _recording->generation != generation)
        return;
    const QString path = _currentPath;
    _currentPath.clear();
    tearDown(*_recording);
    _recording.reset();
    if (_registry && !_closing)
        _registry->sendNotice(channelName, endedNotice, {{QStringLiteral("path"), path}});
}

QString TalkAudioRecorderPlugin::finishRecording(Recording &recording, int limitMs, bool *timedOut)
{
    if (!recording.pipeline)
        return {};
    QString error;
    gst_element_send_event(recording.pipeline, gst_event_new_eos());
    GstBus *bus = gst_element_get_bus(recording.pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(bus, GstClockTime(limitMs) * GST_MSECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        error = QStringLiteral("The recorder did not finish in time");
        if (timedOut)
            *timedOut = true;
    } else {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            error = errorText(message);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    tearDown(recording);
    return error;
}

void TalkAudioRecorderPlugin::tearDown(Recording &recording)
{
    if (!recording.pipeline)
        return;
    gst_element_set_state(recording.pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(recording.pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(recording.pipeline);
    recording.pipeline = nullptr;
}

bool TalkAudioRecorderPlugin::hasAudioInputDevice()
{
    if (inputProbe())
        return inputProbe()();
    return !QMediaDevices::audioInputs().isEmpty();
}

void TalkAudioRecorderPlugin::setInputProbeForTests(std::function<bool()> probe) { inputProbe() = std::move(probe); }

bool TalkAudioRecorderPlugin::openMicrophoneSettings()
{
    for (const SettingsProgram &candidate : soundSettingsPrograms(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
        const QString program = QStandardPaths::findExecutable(candidate.program);
        if (!program.isEmpty() && QProcess::startDetached(program, candidate.arguments))
            return true;
    }
    return false;
}
