/*
 * Keeps one process-wide state that admits a single refresh chain at a time and remembers when the
 * last chain succeeded. tryAcquire first drops any lease or success left by an ended sign-in, then
 * declines while a lease is held or, without force, within kMinGapMs of the last success. release
 * clears the lease, and a success under the still-current sign-in starts the throttle window.
 * Times are monotonic microseconds, read from a test clock when one is set.
 */
#include "commons/net/home_refresh_coordinator.h"

#include "commons/storage/app_logger.h"

#include <QElapsedTimer>

namespace {

const QString kTag = QStringLiteral("home_refresh");

struct CoordinatorState
{
    // The two sign-in fields hold the SignInSession generation current when the lease or success
    // was recorded, so forgetEndedSignIns can tell which ones are stale.
    bool leased = false;
    quint64 leaseSignIn = 0;
    std::optional<qint64> leaseStartUs;
    std::optional<qint64> lastSuccessUs;
    quint64 lastSuccessSignIn = 0;
    std::function<qint64()> clock;
};

CoordinatorState &state()
{
    static CoordinatorState s;
    return s;
}

qint64 nowUs()
{
    if (state().clock)
        return state().clock();
    // The real timer starts on its first read; only differences between readings are used, so its
    // starting point never matters.
    static QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.nsecsElapsed() / 1000;
}

// Whole milliseconds, cut towards zero.
qint64 msSince(qint64 startUs) { return (nowUs() - startUs) / 1000; }

void clearLease(CoordinatorState &s)
{
    s.leased = false;
    s.leaseStartUs.reset();
}

// What an ended sign-in left: its chain may still be finishing, but it no longer holds the
// lease for the sign-in now current, and its success throttles nobody.
void forgetEndedSignIns(CoordinatorState &s)
{
    const quint64 current = SignInSession::generation();
    // A lease taken under generation 3 is dropped as soon as generation() returns 4, even if that
    // chain is still running.
    if (s.leased && s.leaseSignIn != current) {
        AppLogger::info(kTag, QStringLiteral("lease_dropped reason=signed_out chain_age_ms=%1")
                                  .arg(s.leaseStartUs ? QString::number(msSince(*s.leaseStartUs)) : QStringLiteral("null")));
        clearLease(s);
    }
    if (s.lastSuccessUs && s.lastSuccessSignIn != current)
        s.lastSuccessUs.reset();
}

} // namespace

bool HomeRefreshCoordinator::tryAcquire(bool force)
{
    CoordinatorState &s = state();
    forgetEndedSignIns(s);
    if (s.leased) {
        QString line = QStringLiteral("tryAcquire declined reason=in_flight force=%1 ").arg(logFlag(force));
        if (s.leaseStartUs)
            line += QStringLiteral("chain_age_ms=") + QString::number(msSince(*s.leaseStartUs));
        AppLogger::info(kTag, line);
        return false;
    }
    // force skips only this throttle, never the in-flight check above. With a success at 0 ms and
    // a request at 9000 ms, the request is declined with wait_ms=6000.
    if (!force && s.lastSuccessUs) {
        const qint64 elapsed = msSince(*s.lastSuccessUs);
        if (elapsed < kMinGapMs) {
            AppLogger::info(kTag, QStringLiteral("tryAcquire declined reason=throttle elapsed_since_success_ms=%1 "
                                                 "min_gap_ms=%2 wait_ms=%3 force=false")
                                      .arg(elapsed)
                                      .arg(kMinGapMs)
                                      .arg(kMinGapMs - elapsed));
            return false;
        }
    }
    s.leased = true;
    s.leaseSignIn = SignInSession::generation();
    s.leaseStartUs = nowUs();
    return true;
}

void HomeRefreshCoordinator::release(const std::optional<QString> &hint, bool success,
                                     const SignInSession::Ticket &takenUnder)
{
    CoordinatorState &s = state();
    // A chain from an ended sign-in clears the lease only if it was taken under that same
    // generation, so a newer sign-in's lease survives and no throttle window starts.
    if (!takenUnder.isCurrent()) {
        if (s.leased && s.leaseSignIn == takenUnder.generation())
            clearLease(s);
        AppLogger::info(kTag, QStringLiteral("release ignored reason=signed_out success=%1").arg(logFlag(success)));
        return;
    }
    // The age is read before clearLease resets the start time.
    const std::optional<qint64> ageMs = s.leaseStartUs ? std::optional<qint64>(msSince(*s.leaseStartUs)) : std::nullopt;
    clearLease(s);
    if (success) {
        s.lastSuccessUs = nowUs();
        s.lastSuccessSignIn = takenUnder.generation();
        return;
    }
    QString line = QStringLiteral("release success=false chain_ms=")
                   + (ageMs ? QString::number(*ageMs) : QStringLiteral("null"));
    if (hint && !hint->isEmpty())
        line += QStringLiteral(" hint=") + shortenForLog(*hint, 240);
    AppLogger::info(kTag, line);
}

QString HomeRefreshCoordinator::shortenForLog(const QString &value, int max)
{
    if (value.size() <= max)
        return value;
    // With max 240, a 300-unit hint becomes 241 units: 240 kept plus the ellipsis.
    return value.left(max) + QChar(0x2026);
}

void HomeRefreshCoordinator::setClockForTests(std::function<qint64()> nowMicros) { state().clock = std::move(nowMicros); }

void HomeRefreshCoordinator::resetForTests()
{
    CoordinatorState &s = state();
    // The test clock stays in place; only setClockForTests with an empty function restores the
    // real one.
    clearLease(s);
    s.lastSuccessUs.reset();
}
