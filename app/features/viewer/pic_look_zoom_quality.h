#pragma once

#include <QtGlobal>
#include <optional>

// When the large photo switches to its full-quality file and back, as numbers: on at a scale of
// 1.15 or more, back at 1.02 or less after 220 ms, at least 350 ms in full quality and 450 ms
// between two switches. Times are microseconds of the owner's clock; the owner runs one timer
// to pendingDeadline() and calls fire(). Only in the "smart" display mode (enabled).
class PicLookZoomQuality final
{
public:
    static constexpr double kOnScale = 1.15;
    static constexpr double kOffScale = 1.02;
    static constexpr qint64 kSwitchBackUs = 220'000;
    static constexpr qint64 kMinStayUs = 350'000;
    static constexpr qint64 kMinIntervalUs = 450'000;

    enum class Effect { none, turnedOn, turnedOff };

    void setEnabled(bool smartMode) { _enabled = smartMode; }
    bool enabled() const { return _enabled; }
    bool isOn() const { return _on; }
    std::optional<qint64> pendingDeadline() const { return _deadline; }

    // Every change of the zoom transformation, with its largest axis scale.
    Effect onScaleChanged(double scale, qint64 now);
    // Zoom buttons and the wheel: full quality at once when a switch is allowed.
    Effect switchToOriginal(qint64 now);
    // The pending timer ran out; currentScale is the transformation's scale now.
    Effect fire(qint64 now, double currentScale);
    // Navigation: back to screen size without waiting (turnedOff when it was on).
    Effect reset(qint64 now);
    void cancelPending() { _deadline.reset(); }

private:
    bool canSwitch(qint64 now) const;
    void markSwitched(qint64 now);
    void scheduleSwitchBack(qint64 now);

    enum class Pending { switchBack, stay };
    bool _enabled = true;
    bool _on = false;
    std::optional<qint64> _lastSwitchAt;
    std::optional<qint64> _lastOnAt;
    std::optional<qint64> _deadline;
    Pending _pending = Pending::switchBack;
};
