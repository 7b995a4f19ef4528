#pragma once

#include "commons/platform/method_channel.h"

#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

// Host side of the channel "kestrova/talk_audio_recorder": records the microphone into an AAC
// file in fragmented MPEG-4, so that whatever ends the process, the file stays readable up to its
// last whole second. Start, stop and cancel run one at a time on the handler's own worker thread
// and answer on the main thread. A recording that ends without a stop (the device went away, the
// stream failed) is torn down, its file kept, and the library is told with the notice
// "recordingEnded" {"path"}.
class TalkAudioRecorderPlugin final : public ChannelHandler,
                                      public std::enable_shared_from_this<TalkAudioRecorderPlugin>
{
public:
    static const QString channelName; // "kestrova/talk_audio_recorder"
    static const QString endedNotice; // "recordingEnded"

    // How long a start may take to reach the recording state, and a stop or cancel to finish the
    // file, before the pipeline is torn down (the file is kept).
    static constexpr int kStartLimitMs = 5000;
    static constexpr int kStopLimitMs = 4000;

    explicit TalkAudioRecorderPlugin(ChannelRegistry *registry);
    ~TalkAudioRecorderPlugin() override;

    static void registerWith(ChannelRegistry &registry, const QString &key);

    void handleMethodCall(const QString &method, const QVariantMap &args, Reply reply) override;

    // Whether the system lists an audio input; overridable so tests can take the input away.
    static bool hasAudioInputDevice();
    static void setInputProbeForTests(std::function<bool()> probe);
    // Opens the sound settings of the desktop that XDG_CURRENT_DESKTOP names, else a sound mixer
    // that any desktop may have: the first of them found on the PATH, started without a shell.
    // False when none could be started.
    static bool openMicrophoneSettings();

private:
    struct Recording;

    void startRecording(const QString &path, bool inputPresent, const Reply &reply);
    void stopRecording(const Reply &reply);
    void cancelRecording(bool keepFile, const Reply &reply);
    void recordingEndedByItself(quint64 generation);

    // Sends end-of-stream and waits up to limitMs for the muxer to finish the file; tears the
    // pipeline down either way. Empty on a clean finish, else the pipeline's error text (or a
    // note that the limit passed).
    static QString finishRecording(Recording &recording, int limitMs, bool *timedOut = nullptr);
    static void tearDown(Recording &recording);

    void post(std::function<void(TalkAudioRecorderPlugin &)> work);
    static void answer(const Reply &reply, ChannelResult result);

    ChannelRegistry *_registry;
    QThreadPool _queue;
    // Owned by the worker thread.
    std::unique_ptr<Recording> _recording;
    QString _currentPath;
    std::atomic<quint64> _generation{0};
    std::atomic<bool> _closing{false}; // the registry may be going: no more notices
};
