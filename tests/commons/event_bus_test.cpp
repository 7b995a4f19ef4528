/*
 * Exercises the shared bus(): listeners added with on() run newest first when emit() is called, a
 * throwing listener is logged and the rest still run, a slow listener is logged with its elapsed
 * time, and off() removes one registration by its id or every listener of a name. Each test keys
 * its listeners by its own test name and clears that name in TearDown. The log mirror is emptied
 * per test, so counts of log lines start at zero. The last tests show which changes a listener
 * makes during an emit take effect at once and which wait.
 */
#include "commons/event_bus.h"
#include "support/log_capture.h"

#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Each test uses its own event name, so listeners of one test never meet another's.
class EventBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gtest names are unique within this suite, so each test gets an event name no other test
        // uses.
        event = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        LogCapture::clearMirror();
    }
    // Drops every listener this test added, so none of them, all capturing this fixture, outlives
    // it on the shared bus.
    void TearDown() override { bus().off(event); }

    EventBus::Listener recorder(const QString &name)
    {
        return [this, name](const Json &) { calls << name; };
    }

    QString event;
    QStringList calls;
};

TEST_F(EventBusTest, CallsNewestListenerFirstWithThePayload)
{
    Json seen;
    bus().on(event, recorder("A"));
    bus().on(event, recorder("B"));
    bus().on(event, [&](const Json &payload) {
        calls << "C";
        seen = payload;
    });
    // Registered A, B, C and called C, B, A; C's copy of the payload dumps back to the same text.
    bus().emit(event, Json::parse(R"({"works":[1],"fetchComplete":true})"));
    EXPECT_EQ(calls, QStringList({"C", "B", "A"}));
    EXPECT_EQ(dumpJson(seen), R"({"works":[1],"fetchComplete":true})");

    calls.clear();
    // Emitting a name nobody listens to, with no payload, does nothing and does not throw.
    bus().emit(event + "_nobody");
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(EventBusTest, ThrowingListenerIsLoggedAndTheOthersStillRun)
{
    bus().on(event, recorder("A"));
    const auto stdThrower = bus().on(event, [this](const Json &) {
        calls << "B";
        throw std::runtime_error("bad payload");
    });
    const auto otherThrower = bus().on(event, [this](const Json &) {
        calls << "C";
        throw 42;
    });
    bus().emit(event, "x");
    // Both the std::exception and the thrown int are caught, and A, registered first and so called
    // last, still runs.
    EXPECT_EQ(calls, QStringList({"C", "B", "A"}));

    const QStringList failed = LogCapture::mirrorLinesWith("[ERROR][bus] listener_failed event=" + event);
    ASSERT_EQ(failed.size(), 2);
    // Log order follows call order, so C's line comes first; index counts registrations from the
    // oldest at 0, and a non-std exception is reported as unknown exception.
    const QRegularExpression otherLine(QString(R"(listener_failed event=%1 index=2 total=3 listener_id=%2 elapsed_ms=\d+ )"
                                               R"(error=unknown exception stack=-$)")
                                           .arg(event)
                                           .arg(otherThrower));
    const QRegularExpression stdLine(QString(R"(listener_failed event=%1 index=1 total=3 listener_id=%2 elapsed_ms=\d+ )"
                                             R"(error=bad payload stack=-$)")
                                         .arg(event)
                                         .arg(stdThrower));
    EXPECT_TRUE(otherLine.match(failed[0]).hasMatch()) << failed[0].toStdString();
    EXPECT_TRUE(stdLine.match(failed[1]).hasMatch()) << failed[1].toStdString();
}

TEST_F(EventBusTest, SlowListenerIsLoggedAndAFastOneIsNot)
{
    bus().on(event, recorder("fast"));
    // Only this listener, at index 1 of 2, should be logged as slow; the fast recorder at index 0
    // gets no line.
    const auto slow = bus().on(event, [](const Json &) { QThread::msleep(130); });
    bus().emit(event);

    const QStringList slowLines = LogCapture::mirrorLinesWith("[WARN][bus] listener_slow event=" + event);
    ASSERT_EQ(slowLines.size(), 1);
    const QRegularExpression line(
        QString(R"(listener_slow event=%1 index=1 total=2 listener_id=%2 elapsed_ms=(\d+)$)").arg(event).arg(slow));
    const QRegularExpressionMatch match = line.match(slowLines.first());
    ASSERT_TRUE(match.hasMatch()) << slowLines.first().toStdString();
    // The bound sits below the 130 ms slept, leaving slack for timer granularity.
    EXPECT_GE(match.captured(1).toInt(), 120);
    EXPECT_EQ(calls, QStringList({"fast"}));
}

TEST_F(EventBusTest, OffRemovesOneRegistrationOrTheWholeName)
{
    int count = 0;
    const EventBus::Listener counter = [&](const Json &) { ++count; };
    // on() returns a separate id for each registration, even of the same callback, so off(event,
    // first) removes just one of the two copies.
    const auto first = bus().on(event, counter);
    bus().on(event, counter);
    bus().off(event, first);
    bus().emit(event);
    EXPECT_EQ(count, 1) << "the same callback registered twice remains once";

    // An unknown id or an unknown name is ignored and leaves the remaining registration in place.
    bus().off(event, 999999);
    bus().off(event + "_unknown", first);
    bus().off(event + "_unknown");
    bus().emit(event);
    EXPECT_EQ(count, 2);

    // off() without an id drops every listener of the name; a later on() on that name still works.
    bus().off(event);
    bus().emit(event);
    EXPECT_EQ(count, 2);

    bus().on(event, recorder("fresh"));
    bus().emit(event);
    EXPECT_EQ(calls, QStringList({"fresh"}));
}

TEST_F(EventBusTest, ListenerRemovingItselfDuringEmit)
{
    bus().on(event, recorder("A"));
    // The id is held in a shared_ptr that the lambda captures, because on() returns the id only
    // after the lambda has been built.
    auto self = std::make_shared<EventBus::ListenerId>();
    *self = bus().on(event, [this, self](const Json &) {
        calls << "B";
        bus().off(event, *self);
    });
    bus().on(event, recorder("C"));

    // B removes itself mid-emit, yet A, later in the same pass, still runs; the removal shows only
    // on the next emit.
    bus().emit(event);
    EXPECT_EQ(calls, QStringList({"C", "B", "A"}));
    calls.clear();
    bus().emit(event);
    EXPECT_EQ(calls, QStringList({"C", "A"}));
}

TEST_F(EventBusTest, ChangesDuringEmitApplyToTheNextEmit)
{
    // C drops every listener of the event and registers a new one; A, removed before its turn,
    // is not called any more, and D waits for the next emit.
    bus().on(event, recorder("A"));
    bus().on(event, [this](const Json &) {
        calls << "C";
        bus().off(event);
        bus().on(event, recorder("D"));
    });
    bus().emit(event);
    EXPECT_EQ(calls, QStringList({"C"}));
    calls.clear();
    bus().emit(event);
    EXPECT_EQ(calls, QStringList({"D"}));
}

} // namespace
