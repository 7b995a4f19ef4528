#pragma once

#include "features/media/video_bar_position_filter.h"

#include <QtGlobal>
#include <optional>

// How a video page passes the player's positions on to its playback bar: small steps at most
// once per 200 ms, jumps of more than 800 ms at once.
class VideoPositionThrottle final
{
public:
    using Clock = VideoBarPositionFilter::Clock;

    static constexpr qint64 kSmallStepMs = 800;
    static constexpr qint64 kIntervalMs = 200;

    explicit VideoPositionThrottle(Clock clock = {});

    // True when the page shows positionMs (it then becomes the shown position).
    bool accept(qint64 positionMs);
    qint64 shownMs() const { return _shownMs; }

private:
    Clock _clock;
    qint64 _shownMs = 0;
    std::optional<qint64> _lastAcceptedAt;
};
