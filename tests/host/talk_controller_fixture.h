/*
 * Sets up talk-controller tests against the host's real recorder plugin, wrapped in
 * ScriptedRecorder. ScriptedRecorder can refuse permission, break a start, and fail or delay
 * calls, and it is registered in the process-wide registry under the plugin's channel name. SetUp
 * points the network client at the fixture's server, stores the sign-in values the controller
 * reads, and builds the Controller with a TalkRecorderClient that reaches the recorder through
 * that channel. TearDown waits for any background upload before it drops the controller and clears
 * the registry. Helpers run the controller's coroutines to completion, read stored sessions, and
 * leave closed talks on disk as an earlier run would.
 */
#pragma once

// The talk controller against the host's real recorder (the null microphone of the test
// services) and the stand-in shop, with faults a test may switch on.
#include "commons/event_bus.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "features/talk/talk_recorder_exception.h"
#include "features/talk/talk_session_api.h"
#include "features/talk/talk_session_controller.h"
#include "features/talk/talk_session_local_store.h"
#include "talk_audio_recorder_plugin.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QHash>
#include <QTimer>
#include <gtest/gtest.h>

namespace TalkTesting {


inline const char *kApiToken = "api-t0ken-5c1e";
inline const char *kSessionToken = "sess-t0ken-90ab";

// A bare if that skips the test when the platform lists no audio input; it must stand alone at the
// top of a test body.
#define REQUIRE_MICROPHONE()                                                                                           \
    if (QMediaDevices::audioInputs().isEmpty())                                                                        \
    GTEST_SKIP() << "no audio input: run under scripts/with-test-services"

// The host's recorder, with faults a test may switch on: a refused permission, a start the host
// breaks, a stop that fails or answers late.
class ScriptedRecorder final : public ChannelHandler
{
public:
    // normal passes stop to the plugin; fail answers a recordFailed error without reaching it;
    // hang hands stop to the plugin only after hangMs.
    enum class Stop { normal, fail, hang };

    explicit ScriptedRecorder(std::shared_ptr<TalkAudioRecorderPlugin> real) : _real(std::move(real)) {}

    // False makes hasPermission and requestPermission answer false without reaching the plugin.
    bool permission = true;
    bool settingsOpen = true; // whether the desktop had sound settings to open
    // Makes start answer a plain failure rather than an error code.
    bool breakStart = false;
    Stop stop = Stop::normal;
    int hangMs = 6000;
    QHash<QString, int> delays; // method -> answer after this many ms
    // Every method received, in order.
    QStringList calls;

    void handleMethodCall(const QString &method, const QVariantMap &args, Reply reply) override
    {
        calls << method;
        // A delayed call is taken out of delays and handled again, so it passes through the checks
        // below. Its delay is then put back, and the entry the second pass appended to calls is
        // removed.
        if (const int delay = delays.value(method); delay > 0) {
            // Answered later, as a slow host would.
            const QVariantMap copy = args;
            QTimer::singleShot(delay, qApp, [this, method, copy, reply] {
                const int kept = delays.take(method);
                handleMethodCall(method, copy, reply);
                delays.insert(method, kept);
                calls.removeLast();
            });
            return;
        }
        if (method == "openMicrophoneSettings")
            return reply(ChannelResult::success(settingsOpen));
        if ((method == "hasPermission" || method == "requestPermission") && !permission)
            return reply(ChannelResult::success(false));
        if (method == "start" && breakStart)
            return reply(ChannelResult::failure("the host broke the call"));
        if (method == "stop" && stop == Stop::fail)
            return reply(ChannelResult::errorReply("recordFailed", "Stop failed"));
        if (method == "stop" && stop == Stop::hang) {
            // The lambda holds its own shared pointer to the plugin rather than this, so the late
            // stop does not depend on the wrapper.
            std::shared_ptr<TalkAudioRecorderPlugin> real = _real;
            QTimer::singleShot(hangMs, qApp, [real, method, args, reply] { real->handleMethodCall(method, args, reply); });
            return;
        }
        // Any other case goes straight to the plugin.
        _real->handleMethodCall(method, args, std::move(reply));
    }

private:
    std::shared_ptr<TalkAudioRecorderPlugin> _real;
};

// Reaches the protected hold that a start-up recovery uses.
class Controller final : public TalkSessionController
{
public:
    using TalkSessionController::TalkSessionController;
    void hold(const TalkSession &record) { _hold(record); }
};

class TalkSessionControllerTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        DioClient::setApiTokenForTests(kApiToken);
        // Stores the session token and the user, shop and customer details that the controller
        // reads.
        SharedHelper::setString("session_token", kSessionToken);
        SharedHelper::setString("keynumber", "10086");
        SharedHelper::setString("username", "sales");
        SharedHelper::setString("is_open_luyin", "1");
        SharedHelper::setString("customername", "王女士");
        SharedHelper::setString("customerphone", "13800000000");
        SharedHelper::setString("customerid", "c42");
        // The plugin takes the process-wide registry and is reached only through the wrapper
        // registered under its channel name.
        real = std::make_shared<TalkAudioRecorderPlugin>(&ChannelRegistry::instance());
        recorder = std::make_shared<ScriptedRecorder>(real);
        ChannelRegistry::instance().registerHandler(TalkAudioRecorderPlugin::channelName, recorder);
        controller = std::make_unique<Controller>(std::make_unique<TalkRecorderClient>());
        controller->attachApi(DioClient());
    }

    void TearDown() override
    {
        // Waits for any running upload to finish before the controller and the registry go.
        if (controller)
            TestEnv::run(controller->backgroundUploadResult());
        controller.reset();
        TalkAudioRecorderPlugin::setInputProbeForTests({});
        ChannelRegistry::instance().clear();
    }

    // Each helper runs the controller's asynchronous call to completion with TestEnv::run.
    std::optional<QString> start() { return TestEnv::run(controller->startTalk()); }
    std::optional<QString> finish(const QString &action = TalkSessionController::defaultEndAction, bool recovery = false)
    {
        return TestEnv::run(controller->finishTalk(action, recovery));
    }
    bool uploaded() { return TestEnv::run(controller->backgroundUploadResult()); }

    static void wait(int ms) { TestEnv::waitUntil([] { return false; }, ms); }

    static std::optional<TalkSession> stored(const QString &folder)
    {
        return TestEnv::run(TalkSessionLocalStore::loadSession(folder));
    }

    static QString activePointer() { return SharedHelper::getString(TalkSessionLocalStore::activePointerKey); }

    // Requests the server received for the given Talksession action.
    QList<StandinRequest> requests(const char *action) const { return standin.requestsFor("Talksession", action); }

    // Registers a record with the stand-in as an earlier run would have, and gives its server id.
    QString registerWithServer(const TalkSession &record)
    {
        // Registers the record through the API client; gives an empty id when the reply carries no
        // data.
        TalkSessionApi api{DioClient()};
        const auto started = TestEnv::run(api.start(record));
        EXPECT_TRUE(started.ok());
        return started.data() ? started.data()->talkSessionId : QString();
    }

    // A closed talk left on disk by an earlier run, with its audio file and one event.
    TalkSession leftBehind(const QString &id, const QByteArray &audio)
    {
        // Writes the audio where the local store keeps a talk's m4a file. The record started two
        // minutes ago and ran 65 s, and it is marked failed. Its metadata holds the file's path,
        // 64000 and the audio's byte size.
        const QString extension = "m4a";
        const QString path = *TestEnv::run(TalkSessionLocalStore::audioPath(id, extension));
        TestEnv::writeFile(path, audio);
        TalkSession record;
        record.talkSessionId = record.clientRequestId = id;
        record.shopId = "10086";
        record.userId = record.username = "sales";
        record.startedAt = QDateTime::currentDateTime().addSecs(-120);
        record.endedAt = record.startedAt.addSecs(65);
        record.durationMs = 65000;
        record.status = TalkSessionStatus::failed;
        record.audio = TalkAudioMetadata::recording(path).copyWith(64000, audio.size());
        TalkEvent event;
        event.talkSessionId = id;
        event.eventType = "session_start";
        event.actionName = "开始讲单";
        event.eventTime = record.startedAt;
        // One session_start event is stored beside the record.
        const QList<TalkEvent> events = {event};
        TestEnv::run(TalkSessionLocalStore::appendEvents(record, events));
        TestEnv::run(TalkSessionLocalStore::saveSession(record));
        return record;
    }

    std::shared_ptr<TalkAudioRecorderPlugin> real;
    std::shared_ptr<ScriptedRecorder> recorder;
    std::unique_ptr<Controller> controller;
};

inline QStringList typesOf(const Json &events)
{
    // Collects each event's event_type text in order.
    QStringList types;
    for (const Json &event : events)
        types << jsonText(event["event_type"]);
    return types;
}

} // namespace TalkTesting

using namespace TalkTesting;
