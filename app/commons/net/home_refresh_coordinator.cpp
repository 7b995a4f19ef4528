#include "commons/net/home_refresh_coordinator.h"

#include "commons/storage/app_logger.h"

#include <QElapsedTimer>

namespace {

const QString kTag = QStringLiteral("home_refresh");

struct CoordinatorState
{
    bool leased = false;
    std::optional<qint64> leaseStartUs;
    std::optional<qint64> lastSuccessUs;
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
    static QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.nsecsElapsed() / 1000;
}

// Whole milliseconds, cut towards zero.
qint64 msSince(qint64 startUs) { return (nowUs() - startUs) / 1000; }


} // namespace

bool HomeRefreshCoordinator::tryAcquire(bool force)
{
    CoordinatorState &s = state();
    if (s.leased) {
        QString line = QStringLiteral("tryAcquire declined reason=in_flight force=%1 ").arg(logFlag(force));
        if (s.leaseStartUs)
            line += QStringLiteral("chain_age_ms=") + QString::number(msSince(*s.leaseStartUs));
        AppLogger::info(kTag, line);
        return false;
    }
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
    s.leaseStartUs = nowUs();
    return true;
}

void HomeRefreshCoordinator::release(const std::optional<QString> &hint, bool success)
{
    CoordinatorState &s = state();
    const std::optional<qint64> ageMs = s.leaseStartUs ? std::optional<qint64>(msSince(*s.leaseStartUs)) : std::nullopt;
    s.leaseStartUs.reset();
    s.leased = false;
    if (success) {
        s.lastSuccessUs = nowUs();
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
    return value.left(max) + QChar(0x2026);
}

void HomeRefreshCoordinator::setClockForTests(std::function<qint64()> nowMicros) { state().clock = std::move(nowMicros); }

void HomeRefreshCoordinator::resetForTests()
{
    CoordinatorState &s = state();
    s.leased = false;
    s.leaseStartUs.reset();
    s.lastSuccessUs.reset();
}
