/*
 * Decides which player positions reach the bar: the first one and jumps beyond kSmallStepMs pass
 * at once, while smaller steps pass at most once per kIntervalMs.
 */
#include "features/media/video_position_throttle.h"

VideoPositionThrottle::VideoPositionThrottle(Clock clock)
    : _clock(clock ? std::move(clock) : Clock(&VideoBarPositionFilter::steadyNowMs))
{
}

bool VideoPositionThrottle::accept(qint64 positionMs)
{
    const qint64 now = _clock();
    const bool smallStep = qAbs(positionMs - _shownMs) <= kSmallStepMs;
    if (smallStep && _lastAcceptedAt && now - *_lastAcceptedAt < kIntervalMs)
        return false;
    _lastAcceptedAt = now;
    _shownMs = positionMs;
    return true;
}
