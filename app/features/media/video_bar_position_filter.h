#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

// Which player positions the playback bar shows: right after a seek, stale positions from before
// it are dropped for a short window so the thumb does not jump back; otherwise at most one
// position per 200 ms is taken. Time comes from the given clock (milliseconds, monotonic), so the
// rules can be driven without waiting.
class VideoBarPositionFilter final
{
public:
    using Clock = std::function<qint64()>;

    static constexpr qint64 kSeekToleranceMs = 900;
    static constexpr qint64 kSeekWindowMs = 700;
    static constexpr qint64 kThrottleMs = 200;

    explicit VideoBarPositionFilter(Clock clock = {});

    // A seek to targetMs starts now: positions far from it are held back for the window.
    void startSeek(qint64 targetMs);
    // The position to show for a report of positionMs while shownMs is shown, or nullopt when
    // the report is dropped.
    std::optional<qint64> offer(qint64 positionMs, qint64 shownMs);

    bool hasPendingSeek() const { return _pendingSeek.has_value(); }

    // Milliseconds of a monotonic clock: the default.
    static qint64 steadyNowMs();

private:
    Clock _clock;
    std::optional<qint64> _pendingSeek;
    std::optional<qint64> _seekAt;
    std::optional<qint64> _lastAcceptedAt;
};
