/*
 * Carries out one refresh of all data at a time. _refreshAll accepts a refresh only when none is
 * pending and the throttle window has passed. It then emits "refreshAll", calls the accepted hook,
 * starts a remote chain and arms a single-shot fallback timer. Whichever comes first, a
 * "worksSave" while pending or the timeout, clears the pending flag and calls requestInit. The
 * durations come from function-local statics that tests can override for every instance.
 */
#include "sync/download_refresh_all.h"

#include "commons/storage/app_logger.h"

namespace {

// Function-local statics shared by every instance, so a test's override holds until it passes
// nullopt.
std::optional<qint64> &throttleOverride()
{
    static std::optional<qint64> value;
    return value;
}

std::optional<int> &fallbackOverride()
{
    static std::optional<int> value;
    return value;
}

const QString kWorksSave = QStringLiteral("worksSave");

} // namespace

DownloadRefreshAll::DownloadRefreshAll(DioClient client, Hooks hooks, QObject *parent)
    : QObject(parent), _hooks(std::move(hooks)), _client(std::move(client))
{
    _fallbackTimer.setSingleShot(true);
    connect(&_fallbackTimer, &QTimer::timeout, this, &DownloadRefreshAll::_onFallback);
    // The listener id is kept so the destructor can remove this callback, which captures this.
    _worksSaved = bus().on(kWorksSave, [this](const Json &) { _onWorksSaved(); });
}

DownloadRefreshAll::~DownloadRefreshAll() { bus().off(kWorksSave, _worksSaved); }

void DownloadRefreshAll::setDurationsForTests(std::optional<qint64> throttleMs, std::optional<int> fallbackMs)
{
    throttleOverride() = throttleMs;
    fallbackOverride() = fallbackMs;
}

void DownloadRefreshAll::_refreshAll()
{
    if (_pending)
        return;
    const qint64 throttle = throttleOverride().value_or(kThrottleMs);
    // _lastStart is empty until the first accepted refresh, so that one is never throttled; with
    // 1200 ms and 500 ms elapsed the skip logs wait_ms=700.
    if (_lastStart && _lastStart->elapsed() < throttle) {
        AppLogger::info(RefreshAllRemoteChain::kTag, QStringLiteral("refresh_all signal skipped reason=throttle wait_ms=%1")
                                                         .arg(throttle - _lastStart->elapsed()));
        return;
    }
    // The throttle counts from each accepted start, not from the end of the last refresh.
    _lastStart.emplace();
    _lastStart->start();
    // A chain of an earlier refresh still waiting for the coordinator gives way to this one,
    // which re-allows the sync in its place.
    if (_chain && _chain->isWaiting())
        delete _chain.data();
    _pending = true;
    bus().emit(QStringLiteral("refreshAll"), Json("test"));
    if (_hooks.onAccepted)
        _hooks.onAccepted();
    _chain = RefreshAllRemoteChain::startDetached(_client, RefreshAllRemoteChain::startDelayMs());
    // The fallback ends the refresh even when no works save ever arrives.
    _fallbackTimer.start(fallbackOverride().value_or(kFallbackMs));
}

void DownloadRefreshAll::_onWorksSaved()
{
    // A works save outside a pending refresh is ignored, so only the first one ends a refresh.
    if (!_pending)
        return;
    _fallbackTimer.stop();
    AppLogger::info(RefreshAllRemoteChain::kTag, QStringLiteral("refresh_all done_via worksSave"));
    _pending = false;
    if (_hooks.requestInit)
        _hooks.requestInit();
}

void DownloadRefreshAll::_onFallback()
{
    AppLogger::warn(RefreshAllRemoteChain::kTag, QStringLiteral("refresh_all auto_refresh_fallback_timeout"));
    // No pending check is needed here: _onWorksSaved stops the timer whenever it ends the refresh
    // first.
    _pending = false;
    if (_hooks.requestInit)
        _hooks.requestInit();
}
