#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

// The animation switch: while on, covers and menu items play their hover animations.
// The operations are static over the preference store; listenable() is the one observable value
// that components watch (valueChanged fires only when the value changes).
class AnimationEffectSettings final : public QObject
{
    Q_OBJECT
public:
    static AnimationEffectSettings &listenable();
    bool value() const { return _value; }
    void setValue(bool enabled);

    // Reads "animation_effect_enabled": "off" turns the switch off; any other value turns it on
    // and repairs the stored text to "on".
    static bool loadEnabled();
    static void saveEnabled(bool enabled);
    // loadEnabled once per process; later calls complete at once.
    static QCoro::Task<> ensureLoaded();
    // Not loaded and at its default again, for a test process that runs many tests.
    static void resetForTests();

Q_SIGNALS:
    void valueChanged(bool enabled);

private:
    AnimationEffectSettings() = default;
    bool _value = true;
};
