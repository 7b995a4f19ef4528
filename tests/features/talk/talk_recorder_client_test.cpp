/*
 * Tests TalkRecorderClient through a ChannelRegistry in which ScriptedRecorder is registered under
 * the client's channel name as the host side. Each host method either replies from the answers map
 * or keeps its Reply unanswered in held, and a never-answered call is what lets the tests reach
 * the client's time limit on stop and cancel. Tests check the order of host calls and their
 * arguments, the stateChanged signals, the kind and message of each TalkRecorderException, and
 * which path the client keeps after a stop, a self-ended recording, a cancel or a dispose.
 */
#include "commons/platform/method_channel.h"
#include "support/test_env.h"
#include "features/talk/talk_recorder_client.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A host recorder scripted per method: an answer, or none at all (the reply is held).
class ScriptedRecorder final : public ChannelHandler
{
public:
    // Replies keyed by method name. A method with no entry is held and never answered.
    std::map<QString, ChannelResult> answers;
    QStringList calls;
    QList<QVariantMap> arguments;
    // Held replies are kept for the handler's lifetime and never invoked.
    std::vector<Reply> held;

    // Records every call and its arguments before answering, so tests can check both the order and
    // the contents.
    void handleMethodCall(const QString &method, const QVariantMap &args, Reply reply) override
    {
        calls << method;
        arguments << args;
        const auto it = answers.find(method);
        if (it == answers.end()) {
            held.push_back(std::move(reply)); // never answered
            return;
        }
        reply(it->second);
    }
};

class RecorderClientTest : public ::testing::Test
{
protected:
    // The defaults grant permission and let start succeed; tests override single answers
    // afterwards. Calling SetUp again, as the failures test does per case, builds a new host with
    // these defaults and registers it under the same channel name.
    void SetUp() override
    {
        host = std::make_shared<ScriptedRecorder>();
        registry.registerHandler(TalkRecorderClient::channelName, host);
        host->answers["hasPermission"] = ChannelResult::success(true);
        host->answers["start"] = ChannelResult::success();
    }

    ChannelRegistry registry;
    std::shared_ptr<ScriptedRecorder> host;
};

// The failure a task ends with; caught inside a coroutine, since waitFor cannot carry it out.
template<typename T>
QCoro::Task<std::optional<TalkRecorderException>> failureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const TalkRecorderException &e) {
        // Only TalkRecorderException is turned into a value; any other exception still leaves the
        // coroutine.
        co_return e;
    }
    co_return std::nullopt;
}

// If start unexpectedly succeeds, this records a failure and returns an unknown-kind placeholder,
// so the case's remaining expectations still run.
TalkRecorderException startFailure(TalkRecorderClient &client)
{
    const std::optional<TalkRecorderException> failure = TestEnv::run(failureOf(client.start("/talk/audio.m4a")));
    if (failure)
        return *failure;
    ADD_FAILURE() << "start did not fail";
    return TalkRecorderException("", TalkRecorderFailureKind::unknown);
}

} // namespace

TEST_F(RecorderClientTest, StartAsksPermissionThenStarts)
{
    TalkRecorderClient client(&registry);
    QSignalSpy states(&client, &TalkRecorderClient::stateChanged);
    // A successful start asks hasPermission, then calls start with the path, and emits exactly one
    // state, record.
    TestEnv::run(client.start("/talk/audio.m4a"));
    EXPECT_EQ(host->calls, QStringList({"hasPermission", "start"}));
    EXPECT_EQ(host->arguments.last().value("path"), "/talk/audio.m4a");
    EXPECT_TRUE(TestEnv::run(client.isRecording()));
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states.at(0).at(0).value<TalkRecorderState>(), TalkRecorderState::record);
}

TEST_F(RecorderClientTest, StartFailuresMapToKindsAndMessages)
{
    struct Case
    {
        const char *name;
        std::function<void(ScriptedRecorder &)> script;
        TalkRecorderFailureKind kind;
        QString message;
        bool startCalled;
    };
    // In the first case, a refused permission followed by a null answer to requestPermission
    // counts as refusal, and start is never called. For host errors on start, code "permission"
    // maps to the permission kind, "no_input" maps to noInput, and any other code maps to
    // recordFailed with the start failure message. error() holds a value only when the host's
    // start answered with an error.
    const std::vector<Case> cases = {
        {"permission refused after asking",
         [](ScriptedRecorder &h) {
             h.answers["hasPermission"] = ChannelResult::success(false);
             h.answers["requestPermission"] = ChannelResult::success(QVariant());
         },
         TalkRecorderFailureKind::permission, TalkRecorderException::permissionMessage, false},
        {"host refuses the device",
         [](ScriptedRecorder &h) { h.answers["start"] = ChannelResult::errorReply("permission", "denied"); },
         TalkRecorderFailureKind::permission, TalkRecorderException::permissionMessage, true},
        {"no input",
         [](ScriptedRecorder &h) { h.answers["start"] = ChannelResult::errorReply("no_input", "No audio input device"); },
         TalkRecorderFailureKind::noInput, TalkRecorderException::noInputMessage, true},
        {"unexpected code",
         [](ScriptedRecorder &h) { h.answers["start"] = ChannelResult::errorReply("weird", "x"); },
         TalkRecorderFailureKind::recordFailed, TalkRecorderException::startFailureMessage, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.script(*host);
        TalkRecorderClient client(&registry);
        QSignalSpy states(&client, &TalkRecorderClient::stateChanged);
        const TalkRecorderException failure = startFailure(client);
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(host->calls.contains("start"), c.startCalled);
        EXPECT_EQ(failure.error().has_value(), c.startCalled);
        EXPECT_FALSE(client.recordingNow());
        // A failed start emits no state at all.
        EXPECT_TRUE(states.isEmpty());
    }
    EXPECT_TRUE(TalkRecorderException::isPermissionMessage(TalkRecorderException::permissionMessage));
    // The permission message must match as a whole; dropping its last character is enough to fail
    // the match.
    EXPECT_FALSE(TalkRecorderException::isPermissionMessage(TalkRecorderException::permissionMessage.chopped(1)));
}

TEST_F(RecorderClientTest, StopBeforeStartAndAStopThatNeverAnswers)
{
    // The second argument, 300, is the limit that ends a call the host never answers.
    TalkRecorderClient client(&registry, 300);
    QSignalSpy states(&client, &TalkRecorderClient::stateChanged);
    // A stop before any start returns no path and asks the host nothing, yet still emits one state
    // change.
    EXPECT_FALSE(TestEnv::run(client.stop()));
    EXPECT_TRUE(host->calls.isEmpty());
    EXPECT_EQ(states.size(), 1);

    TestEnv::run(client.start("/talk/a.m4a"));
    // Stop has no scripted answer, so the host holds it. When the limit runs out, the client ends
    // the call and returns the started path.
    EXPECT_EQ(TestEnv::run(client.stop()), QString("/talk/a.m4a")); // held by the host: the limit answers
    EXPECT_FALSE(client.recordingNow());
    EXPECT_EQ(states.last().at(0).value<TalkRecorderState>(), TalkRecorderState::stop);
    // A second stop gives the kept path without asking the host.
    const qsizetype calls = host->calls.size();
    EXPECT_EQ(TestEnv::run(client.stop()), QString("/talk/a.m4a"));
    EXPECT_EQ(host->calls.size(), calls);
}

TEST_F(RecorderClientTest, StopAnswersAndFailures)
{
    TalkRecorderClient client(&registry, 5000);
    // A null success answer to stop still returns the path the recording was started with.
    host->answers["stop"] = ChannelResult::success(QVariant());
    TestEnv::run(client.start("/talk/a.m4a"));
    EXPECT_EQ(TestEnv::run(client.stop()), QString("/talk/a.m4a"));

    host->answers["stop"] = ChannelResult::errorReply("recordFailed", "Encoding error");
    TestEnv::run(client.start("/talk/b.m4a"));
    QSignalSpy states(&client, &TalkRecorderClient::stateChanged);
    // An error reply to stop becomes an unknown-kind failure with the fixed save message. The
    // client still stops recording, emits one state and keeps the path.
    const std::optional<TalkRecorderException> failure = TestEnv::run(failureOf(client.stop()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TalkRecorderFailureKind::unknown);
    EXPECT_EQ(failure->message(), "保存录音失败，请重试。");
    EXPECT_FALSE(client.recordingNow());
    EXPECT_EQ(states.size(), 1);
    EXPECT_EQ(client.keptPath(), QString("/talk/b.m4a"));
}

TEST_F(RecorderClientTest, CancelWithAHostThatNeverAnswersEndsAtItsLimitAndForgetsThePath)
{
    TalkRecorderClient client(&registry, 300);
    TestEnv::run(client.start("/talk/a.m4a"));
    // Cancel sends keepFile true and is never answered. After the limit the client is no longer
    // recording, and a later stop returns no path.
    TestEnv::run(client.cancel(true));
    EXPECT_EQ(host->arguments.last().value("keepFile"), true);
    EXPECT_FALSE(client.recordingNow());
    EXPECT_FALSE(TestEnv::run(client.stop()));
}

TEST_F(RecorderClientTest, ARecordingThatEndsByItselfIsReportedAsStop)
{
    TalkRecorderClient client(&registry);
    QSignalSpy states(&client, &TalkRecorderClient::stateChanged);
    TestEnv::run(client.start("/talk/a.m4a"));
    // The host sends the notice on its own, without any method call; waitUntil polls until the
    // second state, stop, arrives.
    registry.sendNotice(TalkRecorderClient::channelName, "recordingEnded", {{"path", "/talk/a.m4a"}});
    ASSERT_TRUE(TestEnv::waitUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states.last().at(0).value<TalkRecorderState>(), TalkRecorderState::stop);
    EXPECT_FALSE(client.recordingNow());
    EXPECT_EQ(client.keptPath(), QString("/talk/a.m4a"));
}

TEST_F(RecorderClientTest, DisposeEndsARunningRecordingAndKeepsItsFile)
{
    host->answers["cancel"] = ChannelResult::success();
    TalkRecorderClient client(&registry);
    TestEnv::run(client.start("/talk/a.m4a"));
    // Disposing while recording ends the recording with a cancel that keeps the file.
    TestEnv::run(client.dispose());
    EXPECT_EQ(host->calls.last(), "cancel");
    EXPECT_EQ(host->arguments.last().value("keepFile"), true);
}
