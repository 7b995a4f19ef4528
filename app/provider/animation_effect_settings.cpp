/*
 * Keeps the animation switch in one observable object that is never destroyed, and maps it to "on"
 * or "off" text in the preference store.
 */
#include "provider/animation_effect_settings.h"

#include "commons/storage/shared_helper.h"

namespace {
// Read from the preference store once per process.
bool loaded = false;
const QString kKey = QStringLiteral("animation_effect_enabled");
const QString kOn = QStringLiteral("on");
const QString kOff = QStringLiteral("off");
} // namespace

AnimationEffectSettings &AnimationEffectSettings::listenable()
{
    // Allocated on the heap and never deleted, so it outlives every component that still watches
    // it at exit.
    static AnimationEffectSettings *value = new AnimationEffectSettings();
    return *value;
}

void AnimationEffectSettings::setValue(bool enabled)
{
    if (enabled == _value)
        return;
    _value = enabled;
    Q_EMIT valueChanged(enabled);
}

bool AnimationEffectSettings::loadEnabled()
{
    const QString stored = SharedHelper::getString(kKey);
    if (stored == kOff) {
        listenable().setValue(false);
        return false;
    }
    // A missing or unknown stored text is rewritten as "on", which makes the stored value agree
    // with the switch.
    if (stored != kOn)
        SharedHelper::setString(kKey, kOn);
    listenable().setValue(true);
    return true;
}

void AnimationEffectSettings::saveEnabled(bool enabled)
{
    SharedHelper::setString(kKey, enabled ? kOn : kOff);
    listenable().setValue(enabled);
}

QCoro::Task<> AnimationEffectSettings::ensureLoaded()
{
    if (!loaded) {
        loaded = true;
        loadEnabled();
    }
    co_return;
}

void AnimationEffectSettings::resetForTests()
{
    loaded = false;
    // Writes the field directly instead of calling setValue, so the reset emits no valueChanged.
    listenable()._value = true;
}
