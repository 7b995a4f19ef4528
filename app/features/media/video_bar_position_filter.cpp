/*
 * Keeps three times from the injected clock. A seek records a pending target and clears the
 * throttle. offer then drops a report that repeats the shown value, lies far from a recent seek
 * target, or comes too soon after the last accepted one.
 */
#include "features/media/video_bar_position_filter.h"

#include <chrono>

// An empty clock falls back to steadyNowMs.
VideoBarPositionFilter::VideoBarPositionFilter(Clock clock)
    : _clock(clock ? std::move(clock) : Clock(&VideoBarPositionFilter::steadyNowMs))
{
}

qint64 VideoBarPositionFilter::steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void VideoBarPositionFilter::startSeek(qint64 targetMs)
{
    _pendingSeek = targetMs;
    _seekAt = _clock();
    _lastAcceptedAt.reset();
}

std::optional<qint64> VideoBarPositionFilter::offer(qint64 positionMs, qint64 shownMs)
{
    if (positionMs == shownMs)
        return std::nullopt;
    const qint64 now = _clock();
    if (_pendingSeek && _seekAt) {
        const bool farFromTarget = qAbs(positionMs - *_pendingSeek) > kSeekToleranceMs;
        // After startSeek(10000) at 0 ms, a report of 2000 at 300 ms is dropped; one of 9500, or
        // any report at 700 ms or later, settles and clears the seek.
        if (farFromTarget && now - *_seekAt < kSeekWindowMs)
            return std::nullopt;
        _pendingSeek.reset();
        _seekAt.reset();
    }
    if (_lastAcceptedAt && now - *_lastAcceptedAt < kThrottleMs)
        return std::nullopt;
    _lastAcceptedAt = now;
    return positionMs;
}
