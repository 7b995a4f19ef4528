/*
 * Decides when to switch to full quality and back, without a timer of its own. Each entry point
 * takes the current time and returns the effect the owner must apply. Switching on happens at once
 * when the scale reaches kOnScale. Switching off goes through a single pending deadline, which may
 * first become a wait for the minimum stay. Every switch needs the minimum interval since the
 * previous one.
 */
#include "features/viewer/pic_look_zoom_quality.h"

bool PicLookZoomQuality::canSwitch(qint64 now) const
{
    // The first switch is allowed at any time. After that, 450 ms must pass: a switch at 1 000 000
    // allows the next one at 1 450 000.
    return !_lastSwitchAt || now - *_lastSwitchAt >= kMinIntervalUs;
}

void PicLookZoomQuality::markSwitched(qint64 now)
{
    _lastSwitchAt = now;
    // Only switching on records the time used for the minimum stay.
    if (_on)
        _lastOnAt = now;
}

void PicLookZoomQuality::scheduleSwitchBack(qint64 now)
{
    _pending = Pending::switchBack;
    _deadline = now + kSwitchBackUs;
}

PicLookZoomQuality::Effect PicLookZoomQuality::onScaleChanged(double scale, qint64 now)
{
    if (!_enabled)
        return Effect::none;
    if (!_on && scale >= kOnScale) {
        // Crossing upward drops any pending deadline, even when the interval check then refuses
        // the switch.
        cancelPending();
        if (!canSwitch(now))
            return Effect::none;
        _on = true;
        markSwitched(now);
        return Effect::turnedOn;
    }
    if (_on && scale <= kOffScale) {
        // Each call below the off scale moves the deadline to 220 ms from now, so the switch back
        // waits until the scale stops changing while low.
        scheduleSwitchBack(now);
        return Effect::none;
    }
    // Between the two thresholds, a pending switch back is cancelled while full quality is on.
    if (_on)
        cancelPending();
    return Effect::none;
}

PicLookZoomQuality::Effect PicLookZoomQuality::switchToOriginal(qint64 now)
{
    if (!_enabled || _on)
        return Effect::none;
    cancelPending();
    if (!canSwitch(now))
        return Effect::none;
    _on = true;
    markSwitched(now);
    return Effect::turnedOn;
}

PicLookZoomQuality::Effect PicLookZoomQuality::fire(qint64 now, double currentScale)
{
    if (!_deadline)
        return Effect::none;
    const Pending pending = _pending;
    // Every fire uses up the deadline, so the owner must re-arm its timer from pendingDeadline()
    // after each call.
    _deadline.reset();
    if (!_enabled || !_on)
        return Effect::none;
    if (pending == Pending::stay) {
        // The minimum stay is over: wait the switch-back delay once more.
        scheduleSwitchBack(now);
        return Effect::none;
    }
    // The scale rose above the off threshold since scheduling, so full quality stays on with
    // nothing pending.
    if (currentScale > kOffScale)
        return Effect::none;
    if (_lastOnAt && now - *_lastOnAt < kMinStayUs) {
        _pending = Pending::stay;
        // Only the rest of the stay is waited. For example, on at 1 000 000 and fired at 1 220 000
        // sets the deadline to 1 350 000. The stay step then schedules the switch back for 1 570
        // 000.
        _deadline = now + (kMinStayUs - (now - *_lastOnAt));
        return Effect::none;
    }
    if (!canSwitch(now))
        return Effect::none; // stays in full quality until the next change schedules anew
    _on = false;
    markSwitched(now);
    return Effect::turnedOff;
}

PicLookZoomQuality::Effect PicLookZoomQuality::reset(qint64 now)
{
    // Cancels even when disabled or already off, so no old deadline outlives navigation.
    cancelPending();
    if (!_enabled || !_on)
        return Effect::none;
    _on = false;
    markSwitched(now);
    return Effect::turnedOff;
}
