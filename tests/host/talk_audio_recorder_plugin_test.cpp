/*
 * Exercises the host's audio recorder plugin through its method channel and checks the recorded
 * file by decoding it or by walking its MP4 boxes. Each fixture test registers the plugin in a
 * fresh registry, calls methods such as start, stop and cancel, and checks the codes, values and
 * files that come back. Tests that need a real input skip when the sound server lists none. A
 * killed recorder, a process that ends while recording and GStreamer's lazy start are reproduced
 * by re-running this same binary as a child on one disabled test, chosen by filter, with the
 * output path passed in an environment variable.
 */
#include "audio_decoding.h"
#include "commons/platform/method_channel.h"
#include "support/child_test_run.h"
#include "support/test_env.h"
#include "features/talk/talk_recorder_client.h"
#include "features/talk/talk_audio_file.h"
#include "talk_audio_recorder_plugin.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWidget>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

// Environment variable that carries the output path to child processes. RecordsUntilKilled treats
// its absence as a direct run and skips; the at-exit and first-talk children read their path from
// it.
const char *kChildPathVariable = "KESTROVA_RECORDER_CHILD_PATH";

// The private sound server of the test services; without one there is nothing to record.
bool haveMicrophone() { return !QMediaDevices::audioInputs().isEmpty(); }

// Expands to a bare if statement, so it must stand alone at the top of a test body; GTEST_SKIP
// returns from the test function.
#define REQUIRE_MICROPHONE()                                                                                           \
    if (!haveMicrophone())                                                                                             \
    GTEST_SKIP() << "no audio input: run under scripts/with-test-services"

class RecorderPluginTest : public ::testing::Test
{
protected:
    // Each test gets the plugin registered in its own registry and its own talk_sessions folder
    // from TestEnv.
    void SetUp() override
    {
        TalkAudioRecorderPlugin::registerWith(registry, "TalkAudioRecorderPlugin");
        root = TestEnv::makeDir("talk_sessions");
    }
    // The input probe is static to the plugin, so a replacement set by one test would carry into
    // later tests unless it is reset here.
    void TearDown() override
    {
        TalkAudioRecorderPlugin::setInputProbeForTests({});
        registry.clear();
    }

    // TestEnv::run drives the invocation to completion, so the reply is ready when call returns.
    ChannelResult call(const QString &method, QVariantMap args = {})
    {
        return TestEnv::run(MethodChannel(TalkAudioRecorderPlugin::channelName, &registry).invokeMethod(method, args));
    }

    // Waits on the event loop (the recording runs on the handler's own thread).
    static void record(int ms) { TestEnv::waitUntil([] { return false; }, ms); }

    // The only route by which call reaches the plugin; it is cleared in TearDown.
    ChannelRegistry registry;
    QString root;
};

// The index of the sound server's record stream opened by this process. Tests of other processes
// record from the same server at the same time, so the stream is told by its process id.
QString sourceOutputOfThisProcess()
{
    // Asks pactl for every record stream of the server and picks the one whose properties carry
    // this process's id.
    QProcess pactl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The C locale keeps the header and property lines untranslated, so they match the strings
    // compared below.
    env.insert("LC_ALL", "C");
    pactl.setProcessEnvironment(env);
    pactl.start("pactl", {"list", "source-outputs"});
    pactl.waitForFinished(10000);
    const QString ownPid = QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    QString index;
    // The index is remembered from the latest header line and returned at the first line after it
    // that holds this pid. Example: "Source Output #17" followed by this process's id line gives
    // "17".
    for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("Source Output #"))
            index = line.mid(int(strlen("Source Output #"))).trimmed();
        else if (line.trimmed() == ownPid && !index.isEmpty())
            return index;
    }
    // Empty when no stream of this process is listed, or when pactl gave no output within ten
    // seconds.
    return {};
}

// A recording runs at least from the start's reply to the stop's request and at most from the
// start's request to the stop's reply; on a loaded machine either reply may come late. The slack
// covers the sound server's first buffer and the encoder's frame size.
void expectRecordedBetween(qint64 decodedMs, qint64 leastMs, qint64 mostMs)
{
    // Example: start replied at 40 ms, stop was requested at 3040 ms and replied at 3200 ms. That
    // gives leastMs 3000 and mostMs 3200, so a decoded length from 2300 to 3500 ms passes.
    EXPECT_GE(decodedMs, leastMs - 700);
    EXPECT_LE(decodedMs, mostMs + 300);
}

// Where the file's last "mdat" box begins.
qint64 lastSamplesBoxStart(QFile &file)
{
    // Each top-level box starts with a big-endian 32-bit size and a four-byte type; the walk
    // remembers the offset of the last "mdat" and gives -1 when there is none.
    qint64 last = -1;
    for (qint64 at = 0; at + 8 <= file.size();) {
        file.seek(at);
        const QByteArray head = file.read(8);
        const auto *u = reinterpret_cast<const unsigned char *>(head.constData());
        const qint64 size = (qint64(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
        if (head.mid(4, 4) == "mdat")
            last = at;
        // A size under 8 cannot hold a box header; this includes 0, which would otherwise leave
        // the offset unchanged and repeat forever.
        if (size < 8)
            break;
        at += size;
    }
    return last;
}

// The type of the file's last top-level box.
QByteArray lastBoxType(const QString &path)
{
    // The same box walk as lastSamplesBoxStart, but it keeps the type of the last header read. A
    // file that cannot be opened gives an empty type.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray last;
    for (qint64 at = 0; at + 8 <= file.size();) {
        file.seek(at);
        const QByteArray head = file.read(8);
        const auto *u = reinterpret_cast<const unsigned char *>(head.constData());
        const qint64 size = (qint64(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
        // The type is taken before the size check, so a box with an unusable size still counts as
        // the last one.
        last = head.mid(4, 4);
        if (size < 8)
            break;
        at += size;
    }
    return last;
}

} // namespace

TEST_F(RecorderPluginTest, BadStartArgumentsAnswerMissingPathAtOnce)
{
    // Covers no arguments, a non-string path, an unrelated key and a list path. Each must get the
    // same recordFailed code and message, and none of them needs a microphone.
    const QList<QVariantMap> cases = {{}, {{"path", 12}}, {{"other", "x"}}, {{"path", QVariantList{"a"}}}};
    for (const QVariantMap &args : cases) {
        const ChannelResult result = call("start", args);
        EXPECT_EQ(result.code, "recordFailed");
        EXPECT_EQ(result.error, "Missing path");
    }
}

TEST_F(RecorderPluginTest, PermissionMethodsAnswerTrueAndUnknownIsNotImplemented)
{
    EXPECT_EQ(call("hasPermission").value, QVariant(true));
    EXPECT_EQ(call("requestPermission").value, QVariant(true));
    // An unknown method name is answered as a missing plugin rather than as an error reply.
    EXPECT_EQ(call("startRecording").status, ChannelStatus::missingPlugin);
}

// The microphone settings open through the desktop's own settings program where it has one,
// else a sound mixer; with none installed the answer is false, so the app can say so.
TEST_F(RecorderPluginTest, MicrophoneSettingsOpenWhatTheDesktopOffers)
{
    // PATH and XDG_CURRENT_DESKTOP change for each case; the scope guard restores both even when
    // an assertion leaves the test early.
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    });
    // The cases check that the desktop picks its own settings program, that XFCE falls to
    // pavucontrol even when GNOME's program is installed, that an empty desktop falls back to
    // pavucontrol-qt, and that a value with extra text after ';' still picks GNOME's settings.
    const struct
    {
        const char *desktop;
        QStringList installed;
        QString started; // the program and its arguments, empty when none
    } cases[] = {
        {"ubuntu:GNOME", {"pavucontrol", "gnome-control-center"}, "gnome-control-center sound"},
        {"KDE", {"pavucontrol", "systemsettings5"}, "systemsettings5 kcm_pulseaudio"},
        {"X-Cinnamon", {"cinnamon-settings"}, "cinnamon-settings sound"},
        {"XFCE", {"pavucontrol", "gnome-control-center"}, "pavucontrol --tab=4"},
        {"", {"pavucontrol-qt"}, "pavucontrol-qt"},
        {"GNOME;touch x", {"gnome-control-center"}, "gnome-control-center sound"},
        {"GNOME", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        // Each case gets an emptied folder that becomes the only PATH entry, so only the scripts
        // written here can be found.
        const QString bin = TestEnv::makeDir(QStringLiteral("settings_bin"));
        QDir(bin).removeRecursively();
        QDir().mkpath(bin);
        const QString log = bin + QStringLiteral("/started.txt");
        for (const QString &program : c.installed) {
            const QString script = bin + u'/' + program;
            // Each fake program writes its own name and arguments to started.txt, which shows the
            // program the plugin chose and its arguments.
            TestEnv::writeFile(script, QStringLiteral("#!/bin/sh\necho \"${0##*/} $*\" > '%1'\n").arg(log).toUtf8());
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        // The reply must be true exactly when a program is expected to start, and false when none
        // is installed.
        EXPECT_EQ(call("openMicrophoneSettings").value, QVariant(!c.started.isEmpty()));
        if (!c.started.isEmpty()) {
            // The program starts asynchronously, so the log is polled until the script has written
            // it.
            EXPECT_TRUE(TestEnv::waitUntil([&] { return QFileInfo(log).size() > 0; }));
            EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(log)).trimmed(), c.started);
        }
    }
}

TEST_F(RecorderPluginTest, IdleStopAndCancelAnswerNoneAndDeleteNothing)
{
    const QString stray = root + "/stray.m4a";
    TestEnv::writeFile(stray, "keep");
    // With nothing recording, stop succeeds with no value and cancel with keepFile false succeeds;
    // the file already in the folder must survive both.
    const ChannelResult stopped = call("stop");
    EXPECT_TRUE(stopped.isOk());
    EXPECT_FALSE(stopped.value.isValid());
    EXPECT_TRUE(call("cancel", {{"keepFile", false}}).isOk());
    EXPECT_TRUE(QFileInfo::exists(stray));
}

TEST_F(RecorderPluginTest, NoInputDeviceGivesNoInput)
{
    // This probe makes the plugin see no input device, so start must fail with no_input before it
    // creates the file.
    TalkAudioRecorderPlugin::setInputProbeForTests([] { return false; });
    const ChannelResult result = call("start", {{"path", root + "/a/audio.m4a"}});
    EXPECT_EQ(result.code, "no_input");
    EXPECT_EQ(result.error, "No audio input device");
    EXPECT_FALSE(QFileInfo::exists(root + "/a/audio.m4a"));
}

TEST_F(RecorderPluginTest, ThreeSecondsRecordToMonoAacOfAboutThreeSeconds)
{
    REQUIRE_MICROPHONE();
    const QString path = root + "/T1/audio.m4a";
    // A file already at the path; the checks below expect a decodable recording there afterwards,
    // so the start must replace it.
    TestEnv::writeFile(path, "an older file at the same path");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(call("start", {{"path", path}}).isOk());
    // Times taken around the calls give the bounds for expectRecordedBetween. The least runs from
    // the start's reply to the stop's request, and the most runs up to the stop's reply.
    const qint64 started = clock.elapsed();
    record(3000);
    const qint64 stopping = clock.elapsed();
    const ChannelResult stopped = call("stop");
    const qint64 stoppedAt = clock.elapsed();
    ASSERT_TRUE(stopped.isOk()) << stopped.error.toStdString();
    EXPECT_EQ(stopped.value.toString(), path);

    const DecodedAudio decoded = decodeAudioFile(path);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    // The recording is expected at 44.1 kHz in mono.
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.channels, 1);
    expectRecordedBetween(decoded.durationMs, stopping - started, stoppedAt);
    // A second stop finds nothing running.
    EXPECT_FALSE(call("stop").value.isValid());
}

TEST_F(RecorderPluginTest, StartWhileRecordingFinishesTheEarlierFile)
{
    REQUIRE_MICROPHONE();
    const QString first = root + "/A/audio.m4a";
    const QString second = root + "/B/audio.m4a";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(call("start", {{"path", first}}).isOk());
    const qint64 started = clock.elapsed();
    record(2000);
    const qint64 switching = clock.elapsed();
    // A second start while recording must succeed and finish the first file. The first file's
    // length is bounded by the time up to this reply.
    ASSERT_TRUE(call("start", {{"path", second}}).isOk());
    const qint64 switched = clock.elapsed();
    record(1500);
    EXPECT_EQ(call("stop").value.toString(), second);
    const DecodedAudio earlier = decodeAudioFile(first);
    ASSERT_TRUE(earlier.ok) << earlier.error.toStdString();
    expectRecordedBetween(earlier.durationMs, switching - started, switched);
    EXPECT_TRUE(decodeAudioFile(second).ok);
}

TEST_F(RecorderPluginTest, CancelKeepsTheFileUnlessAFailedStartAbortsIt)
{
    REQUIRE_MICROPHONE();
    const QString kept = root + "/K/audio.m4a";
    // Cancel with no arguments keeps a decodable file; cancel with keepFile false removes it. In
    // both cases stop then finds nothing running.
    ASSERT_TRUE(call("start", {{"path", kept}}).isOk());
    record(1500);
    EXPECT_TRUE(call("cancel").isOk());
    EXPECT_TRUE(decodeAudioFile(kept).ok);

    const QString aborted = root + "/D/audio.m4a";
    ASSERT_TRUE(call("start", {{"path", aborted}}).isOk());
    record(500);
    EXPECT_TRUE(call("cancel", {{"keepFile", false}}).isOk());
    EXPECT_FALSE(QFileInfo::exists(aborted));
    EXPECT_FALSE(call("stop").value.isValid());
}

TEST_F(RecorderPluginTest, AStartThatCannotOpenItsFileFailsAndLeavesNothingRunning)
{
    REQUIRE_MICROPHONE();
    // A regular file where the recording's folder should be makes the output path impossible to
    // create.
    const QString blocker = root + "/blocked";
    TestEnv::writeFile(blocker, "a file where a folder should be");
    const ChannelResult result = call("start", {{"path", blocker + "/audio.m4a"}});
    EXPECT_EQ(result.code, "recordFailed");
    // After the failed start, stop must find no recording.
    EXPECT_FALSE(call("stop").value.isValid());
}

TEST_F(RecorderPluginTest, AStreamKilledByTheSoundServerIsReportedAndStaysReadable)
{
    REQUIRE_MICROPHONE();
    if (QStandardPaths::findExecutable("pactl").isEmpty())
        GTEST_SKIP() << "pactl missing";
    // Drives the plugin through the client, so the end of the stream shows up as stateChanged
    // signals.
    TalkRecorderClient client(&registry);
    QSignalSpy states(&client, &TalkRecorderClient::stateChanged);
    const QString path = root + "/L/audio.m4a";
    TestEnv::run(client.start(path));
    record(2500);
    // Kills this process's record stream on the server, as the server would when the source goes
    // away; pacmd is tried first, and pactl when that fails.
    const QString index = sourceOutputOfThisProcess();
    ASSERT_FALSE(index.isEmpty());
    QProcess kill;
    kill.start("pacmd", {"kill-source-output", index});
    if (!kill.waitForFinished(10000) || kill.exitCode() != 0) {
        kill.start("pactl", {"kill-source-output", index});
        ASSERT_TRUE(kill.waitForFinished(10000));
    }
    // The first state change is the start; the second must be stop, with the client no longer
    // recording and still holding the file's path.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return states.size() >= 2; }, 20000));
    EXPECT_EQ(states.at(1).at(0).value<TalkRecorderState>(), TalkRecorderState::stop);
    EXPECT_FALSE(client.recordingNow());
    EXPECT_EQ(client.keptPath(), path);

    // The file written up to the kill must be trimmed to a playable one that holds at least one
    // second of the 2.5 s recorded.
    const TalkAudioFile::Trim trim = TalkAudioFile::trimNow(root, path);
    ASSERT_TRUE(trim.playable) << trim.error.toStdString();
    const DecodedAudio decoded = decodeAudioFile(path);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    EXPECT_GE(decoded.durationMs, 1000);
}

// Run by the two tests below in a second process of this test binary.
TEST(RecorderChild, DISABLED_RecordsUntilKilled)
{
    // Without the variable this disabled test was run directly, so it skips.
    const QString path = QString::fromUtf8(qgetenv(kChildPathVariable));
    if (path.isEmpty())
        GTEST_SKIP() << "only run as the child process";
    ChannelRegistry registry;
    TalkAudioRecorderPlugin::registerWith(registry, "TalkAudioRecorderPlugin");
    const ChannelResult started = TestEnv::run(
        MethodChannel(TalkAudioRecorderPlugin::channelName, &registry).invokeMethod("start", {{"path", path}}));
    if (!started.isOk()) {
        // The parent looks for these lines on the merged output; fflush makes each one visible
        // before the process is killed.
        printf("START_FAILED %s %s\n", qPrintable(started.code), qPrintable(started.error));
        fflush(stdout);
        return;
    }
    printf("RECORDING\n");
    fflush(stdout);
    // Keeps recording for up to a minute; the parent kills the process well before that.
    TestEnv::waitUntil([] { return false; }, 60000);
}

namespace {

// Re-runs this test binary with only the RecorderChild tests, disabled ones included, passing the
// path and any extra variables. Both output streams are merged so the parent reads one stream. The
// caller owns the returned process.
QProcess *startChild(const QString &path, const QProcessEnvironment &extra = {})
{
    auto *child = new QProcess();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildPathVariable, path);
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=RecorderChild.*", "--gtest_also_run_disabled_tests"});
    return child;
}

} // namespace

TEST_F(RecorderPluginTest, AKilledRecordingKeepsAllButItsLastFragment)
{
    REQUIRE_MICROPHONE();
    const QString path = root + "/TS1/audio.m4a";
    // The unique_ptr frees the process object when the test ends, including after a failed
    // assertion.
    std::unique_ptr<QProcess> child(startChild(path));
    QString output;
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] {
            // Output arrives in pieces, so it is gathered until either marker appears.
            output += QString::fromUtf8(child->readAll());
            return output.contains("RECORDING") || output.contains("START_FAILED");
        },
        60000))
        << output.toStdString();
    ASSERT_TRUE(output.contains("RECORDING")) << output.toStdString();
    QElapsedTimer recorded;
    recorded.start();
    record(5000);
    child->kill(); // SIGKILL: nothing of the recorder runs after this
    const qint64 recordedMs = recorded.elapsed();
    child->waitForFinished(30000);

    // After the SIGKILL the file may end inside a fragment. trimNow must cut it to whole fragments
    // and report the new size. The decoded length must lie between 1.5 s below and 0.5 s above the
    // time recorded, and within 150 ms of the trim's own figure.
    const TalkAudioFile::Trim trim = TalkAudioFile::trimNow(root, path);
    ASSERT_TRUE(trim.ok) << trim.error.toStdString();
    EXPECT_TRUE(trim.playable);
    EXPECT_EQ(QFileInfo(path).size(), trim.fileSize);
    const DecodedAudio decoded = decodeAudioFile(path);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_GE(decoded.durationMs, recordedMs - 1500);
    EXPECT_LE(decoded.durationMs, recordedMs + 500);
    EXPECT_NEAR(trim.durationMs, decoded.durationMs, 150);
}

TEST_F(RecorderPluginTest, ASoundServerThatLeadsNowhereGivesNoInput)
{
    QProcessEnvironment env;
    // PULSE_SERVER points the child at a socket that does not exist, so the child's plugin must
    // report no_input and create no file; no microphone is needed here.
    env.insert("PULSE_SERVER", "unix:" + root + "/nowhere");
    const QString path = root + "/N/audio.m4a";
    std::unique_ptr<QProcess> child(startChild(path, env));
    ASSERT_TRUE(child->waitForFinished(60000));
    const QString output = QString::fromUtf8(child->readAll());
    EXPECT_TRUE(output.contains("START_FAILED no_input")) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Run by the test below in a second process: a recording through the process's own registry, as
// the program makes it, still running when the tests end and the application object goes.
TEST(RecorderAtExitChild, DISABLED_EndsWhileRecording)
{
    // ChildTestRun tells a child run apart from a direct run.
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "only run as the child process";
    // Uses the process-wide registry, as the program does, rather than a local one that the test
    // itself would destroy.
    TalkAudioRecorderPlugin::registerWith(ChannelRegistry::instance(), "TalkAudioRecorderPlugin");
    const ChannelResult started = TestEnv::run(MethodChannel(TalkAudioRecorderPlugin::channelName)
                                                   .invokeMethod("start", {{"path", qEnvironmentVariable(kChildPathVariable)}}));
    ASSERT_TRUE(started.isOk()) << started.code.toStdString();
    // Returns after 1.5 s with the recording still running, so ending it is left to the process's
    // teardown.
    TestEnv::waitUntil([] { return false; }, 1500);
}

TEST_F(RecorderPluginTest, ARecordingRunningWhenTheApplicationEndsIsFinishedWhole)
{
    REQUIRE_MICROPHONE();
    const QString path = root + "/E/audio.m4a";
    QProcessEnvironment env;
    env.insert(kChildPathVariable, path);
    const ChildTestRun::Outcome child = ChildTestRun::run(QStringLiteral("RecorderAtExitChild.*"), env);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
    // The muxer writes its closing index only when the recording is ended properly; a process
    // that went with the recording still running leaves whole fragments without it.
    EXPECT_EQ(lastBoxType(path), "mfra");
    // At least 0.8 s of the 1.5 s recorded must decode.
    const DecodedAudio decoded = decodeAudioFile(path);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    EXPECT_GE(decoded.durationMs, 800);
}

// Run by the test below in a second process, whose GStreamer nobody has started yet.
TEST(RecorderFirstTalkChild, DISABLED_StartsGstreamerAtTheFirstTalkOnly)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "only run as the child process";
    TalkAudioRecorderPlugin::registerWith(ChannelRegistry::instance(), "TalkAudioRecorderPlugin");
    // A window is shown and the event loop runs for half a second, as at program start; GStreamer
    // must still be uninitialised until the first start.
    QWidget window;
    window.resize(200, 100);
    window.show();
    TestEnv::waitUntil([] { return false; }, 500);
    EXPECT_FALSE(gst_is_initialized()) << "GStreamer started before any talk";
    const MethodChannel channel(TalkAudioRecorderPlugin::channelName);
    const ChannelResult started =
        TestEnv::run(channel.invokeMethod("start", {{"path", qEnvironmentVariable(kChildPathVariable)}}));
    ASSERT_TRUE(started.isOk()) << started.code.toStdString();
    EXPECT_TRUE(gst_is_initialized());
    EXPECT_TRUE(TestEnv::run(channel.invokeMethod("stop")).isOk());
}

TEST_F(RecorderPluginTest, GstreamerStartsWithTheFirstTalkNotWithTheProgram)
{
    REQUIRE_MICROPHONE();
    QProcessEnvironment env;
    env.insert(kChildPathVariable, root + "/F/audio.m4a");
    // gst_is_initialized is process-wide and earlier tests here may have started GStreamer, so the
    // check runs in a fresh child.
    const ChildTestRun::Outcome child = ChildTestRun::run(QStringLiteral("RecorderFirstTalkChild.*"), env);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

TEST(TalkAudioFileTrim, RefusesAPathOutsideTheTalksFolder)
{
    // Trim must refuse a file in a sibling folder, whether named directly or reached through "..",
    // and leave the 100-byte file untouched.
    const QString root = TestEnv::makeDir("talks/talk_sessions");
    const QString outside = TestEnv::makeDir("talks/other") + "/audio.m4a";
    TestEnv::writeFile(outside, QByteArray(100, 'x'));
    const TalkAudioFile::Trim trim = TalkAudioFile::trimNow(root, outside);
    EXPECT_FALSE(trim.ok);
    EXPECT_EQ(QFileInfo(outside).size(), 100);
    EXPECT_FALSE(TalkAudioFile::trimNow(root, root + "/../other/audio.m4a").ok);
}

TEST_F(RecorderPluginTest, CuttingAHalfWrittenFragmentLeavesTheWholeOnes)
{
    REQUIRE_MICROPHONE();
    const QString path = root + "/C/audio.m4a";
    // Records 3.5 s and stops properly, so the first trim finds the whole file and keeps its size.
    ASSERT_TRUE(call("start", {{"path", path}}).isOk());
    record(3500);
    ASSERT_TRUE(call("stop").isOk());
    const TalkAudioFile::Trim whole = TalkAudioFile::trimNow(root, path);
    ASSERT_TRUE(whole.playable);
    EXPECT_EQ(whole.fileSize, QFileInfo(path).size());

    // A kill in the middle of the last fragment's samples.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Keeps only the first 20 bytes of the last mdat box: its 8-byte header and 12 bytes of
    // samples.
    ASSERT_TRUE(file.resize(lastSamplesBoxStart(file) + 20));
    file.close();
    // Trim must drop the broken fragment. It should give fewer fragments and a shorter duration,
    // cut the file to the reported size, and leave a decoded length within 150 ms of the trim's.
    const TalkAudioFile::Trim cut = TalkAudioFile::trimNow(root, path);
    ASSERT_TRUE(cut.playable);
    EXPECT_LT(cut.fragments, whole.fragments);
    EXPECT_LT(cut.durationMs, whole.durationMs);
    EXPECT_EQ(QFileInfo(path).size(), cut.fileSize);
    const DecodedAudio decoded = decodeAudioFile(path);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    EXPECT_NEAR(decoded.durationMs, cut.durationMs, 150);

    // Only part of the file header left: nothing playable, and the file is left as it is.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(20));
    file.close();
    const TalkAudioFile::Trim header = TalkAudioFile::trimNow(root, path);
    EXPECT_TRUE(header.ok);
    EXPECT_FALSE(header.playable);
    EXPECT_EQ(QFileInfo(path).size(), 20);
}
