/*
 * Keeps one set of start-up guards per sign-in generation and swaps in a fresh set on the first
 * look after the generation changes, carrying over the request counter and the limits in effect.
 * It counts runs under way in a plain counter that an RAII type raises and lowers. It reads a
 * monotonic clock that tests can replace.
 */
#include "features/home/home_startup_guards.h"

#include "commons/net/sign_in_session.h"

#include <QElapsedTimer>

namespace {

std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

struct SignInGuards
{
    HomeStartupGuards guards;
    quint64 signIn = SignInSession::generation();
};

SignInGuards &held()
{
    static SignInGuards guards;
    return guards;
}

int runs = 0; // the UI thread's own

} // namespace

HomeStartupGuards &HomeStartupGuards::instance()
{
    SignInGuards &h = held();
    // A changed generation resets startupInFlight, lastStartupAtMs, startupSucceededOnce and
    // worksWarmupInFlight to their defaults; keeping startupSeq stops request ids from repeating
    // across sign-ins.
    if (h.signIn != SignInSession::generation()) {
        // The request ids go on counting and the limits in effect stay.
        HomeStartupGuards fresh;
        fresh.startupSeq = h.guards.startupSeq;
        fresh.minGapMs = h.guards.minGapMs;
        fresh.phaseLimitMs = h.guards.phaseLimitMs;
        h.guards = fresh;
        h.signIn = SignInSession::generation();
    }
    return h.guards;
}

int HomeStartupGuards::runsUnderWay() { return runs; }

HomeStartupGuards::RunUnderWay::RunUnderWay() { ++runs; }

HomeStartupGuards::RunUnderWay::~RunUnderWay() { --runs; }

qint64 HomeStartupGuards::nowMs()
{
    if (testClock())
        return testClock()();
    // Started lazily on the first call made without a test clock, so times count from that call.
    static QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.elapsed();
}

void HomeStartupGuards::setClockForTests(std::function<qint64()> nowMs) { testClock() = std::move(nowMs); }

void HomeStartupGuards::resetForTests()
{
    held() = SignInGuards();
    testClock() = nullptr;
}
