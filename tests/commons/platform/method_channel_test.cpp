/*
 * Exercises MethodChannel against a ChannelRegistry built locally in each test and passed by
 * pointer, using small handlers that echo from another thread, drop the reply, reply twice or hold
 * replies. The tests fix several outcomes. A channel with no handler answers missingPlugin, a call
 * whose reply is never used ends with an error instead of hanging, and only the first of two
 * replies counts. They also check that the registry keeps every registration while handler()
 * returns the latest, that invokeMethodWithin gives up after its limit, and that replies and
 * notices sent from other threads are handled on the application's thread.
 */
#include "commons/platform/method_channel.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Answers on a thread of its own, like the host's handlers do.
class EchoOnWorker final : public ChannelHandler
{
public:
    void handleMethodCall(const QString &method, const QVariantMap &args, Reply reply) override
    {
        // The detached thread owns copies of method, args and reply, so it can answer after
        // handleMethodCall has returned; the answer is method:path.
        std::thread([method, args, reply] { reply(ChannelResult::success(method + ":" + args.value("path").toString())); }).detach();
    }
};

class Dropping final : public ChannelHandler
{
public:
    // The reply is discarded without ever being called; the channel must still finish the call,
    // with status error.
    void handleMethodCall(const QString &, const QVariantMap &, Reply) override {}
};

class Failing final : public ChannelHandler
{
public:
    void handleMethodCall(const QString &, const QVariantMap &, Reply reply) override
    {
        // Only the first reply counts: the call ends with this error, and the later success text
        // never shows up.
        reply(ChannelResult::failure("decode failed"));
        reply(ChannelResult::success("too late"));
    }
};

} // namespace

TEST(MethodChannel, ChannelWithoutHandlerAnswersMissingPlugin)
{
    ChannelRegistry registry;
    const ChannelResult result = TestEnv::run(MethodChannel("kestrova/image_srgb", &registry).invokeMethod("normalize", {}));
    EXPECT_EQ(result.status, ChannelStatus::missingPlugin);
    EXPECT_TRUE(result.error.contains("missing plug-in"));
    EXPECT_FALSE(result.isOk());
}

TEST(MethodChannel, ReplyFromWorkerThreadResumesCallerOnMainThread)
{
    ChannelRegistry registry;
    registry.registerHandler("kestrova/image_srgb", std::make_shared<EchoOnWorker>(), "ImageSrgbPlugin");
    QThread *resumedOn = nullptr;
    const QVariantMap args{{QStringLiteral("path"), QStringLiteral("/a.jpg")}};
    const MethodChannel channel(QStringLiteral("kestrova/image_srgb"), &registry);
    // The coroutine records the thread it runs on right after co_await, which is the thread the
    // channel resumed it on.
    auto call = [&]() -> QCoro::Task<ChannelResult> {
        ChannelResult r = co_await channel.invokeMethod(QStringLiteral("normalize"), args);
        resumedOn = QThread::currentThread();
        co_return r;
    };
    const ChannelResult result = TestEnv::run(call());
    EXPECT_EQ(result.status, ChannelStatus::ok);
    EXPECT_EQ(result.value.toString(), "normalize:/a.jpg");
    // The reply came from a detached std::thread, yet the caller resumes on the application's
    // thread.
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

TEST(MethodChannel, DroppedOrFailedCallsAnswerWithAnErrorOnce)
{
    ChannelRegistry registry;
    registry.registerHandler("dropping", std::make_shared<Dropping>());
    registry.registerHandler("failing", std::make_shared<Failing>());

    const ChannelResult dropped = TestEnv::run(MethodChannel("dropping", &registry).invokeMethod(QStringLiteral("x")));
    EXPECT_EQ(dropped.status, ChannelStatus::error);

    const ChannelResult failed = TestEnv::run(MethodChannel("failing", &registry).invokeMethod(QStringLiteral("x")));
    EXPECT_EQ(failed.status, ChannelStatus::error);
    EXPECT_EQ(failed.error, "decode failed");
}

TEST(MethodChannel, RegistryKeepsRegistrationOrderAndLatestHandler)
{
    ChannelRegistry registry;
    registry.registerHandler("a", std::make_shared<Dropping>(), "First");
    registry.registerHandler("b", std::make_shared<Dropping>(), "Second");
    auto failing = std::make_shared<Failing>();
    // Registering a again replaces its handler for handler(), but registrations() keeps all three
    // entries in order instead of collapsing the duplicate key.
    registry.registerHandler("a", failing, "First");
    EXPECT_EQ(registry.handler("a"), failing);
    ASSERT_EQ(registry.registrations().size(), 3);
    EXPECT_EQ(registry.registrations().at(1).pluginKey, "Second");
    registry.removeHandler("a");
    // After removal the key behaves like one that was never registered.
    EXPECT_EQ(TestEnv::run(MethodChannel("a", &registry).invokeMethod(QStringLiteral("x"))).status, ChannelStatus::missingPlugin);
}

namespace {

// Holds every reply, so only a limit can end the wait.
class Holding final : public ChannelHandler
{
public:
    // Keeping each Reply alive means the call is neither answered nor dropped, so only the time
    // limit can end the wait.
    std::vector<Reply> held;
    void handleMethodCall(const QString &, const QVariantMap &, Reply reply) override { held.push_back(std::move(reply)); }
};

} // namespace

TEST(MethodChannel, ALimitEndsAWaitAndALateAnswerIsDropped)
{
    ChannelRegistry registry;
    auto holding = std::make_shared<Holding>();
    registry.registerHandler("held", holding);
    const std::optional<ChannelResult> timedOut =
        TestEnv::run(MethodChannel("held", &registry).invokeMethodWithin("stop", {}, 200));
    // An empty optional, not an error result, signals that the 200 ms limit ran out.
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(holding->held.size(), 1u);
    // Answering after the limit must be harmless; the waiting call has already ended.
    holding->held.front()(ChannelResult::success("late"));

    registry.registerHandler("echo", std::make_shared<EchoOnWorker>());
    const std::optional<ChannelResult> answered =
        TestEnv::run(MethodChannel("echo", &registry).invokeMethodWithin("stop", {{"path", "p"}}, 10000));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->value.toString(), "stop:p");
}

TEST(MethodChannel, NoticesFromAnyThreadReachTheListenerOnTheMainThread)
{
    ChannelRegistry registry;
    QStringList seen;
    QThread *thread = nullptr;
    // The MethodChannel here is a temporary, yet the listener still receives the notice below, so
    // it outlives that object.
    MethodChannel("rec", &registry).setNoticeListener([&](const QString &method, const QVariantMap &args) {
        seen << method + "=" + args.value("path").toString();
        thread = QThread::currentThread();
    });
    // The notice is sent from another thread and that thread is joined before waiting. The
    // listener only runs once waitUntil lets the application's thread handle events.
    std::thread([&registry] { registry.sendNotice("rec", "recordingEnded", {{"path", "/a.m4a"}}); }).join();
    registry.sendNotice("other", "recordingEnded", {}); // nobody listens: dropped
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{"recordingEnded=/a.m4a"});
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}
