/*
 * Tests two preference-backed display settings: the animation on/off switch and the home
 * navigation font's size scale and weight. Each store has a load that reads SharedHelper keys,
 * falls back, clamps or repairs, and publishes the result through its listenable(). A save clamps,
 * writes typed values and emits valueChanged only when the published value really changes. The
 * last test resets SharedHelper between saving and loading, so both values must come back from the
 * stored file.
 */
#include "commons/storage/shared_helper.h"
#include "provider/animation_effect_settings.h"
#include "provider/nav_font_settings.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

// Only an exact stored value counts. A missing key, "OFF" in capitals and "1" all load as enabled,
// and the key is rewritten to "on".
TEST(AnimationEffectSettings, MissingOrUnknownValueTurnsOnAndRepairsTheKey)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
    } cases[] = {{"missing", std::nullopt}, {"capital OFF", QStringLiteral("OFF")}, {"garbage", QStringLiteral("1")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            SharedHelper::setString("animation_effect_enabled", *c.stored);
        else
            SharedHelper::removeValue("animation_effect_enabled");
        // Setting the listenable to false first means reading true afterwards proves that the load
        // published its result.
        AnimationEffectSettings::listenable().setValue(false);
        EXPECT_TRUE(AnimationEffectSettings::loadEnabled());
        EXPECT_TRUE(AnimationEffectSettings::listenable().value());
        EXPECT_EQ(SharedHelper::getString("animation_effect_enabled"), "on");
    }
}

TEST(AnimationEffectSettings, SaveStoresAndTellsWatchersOnlyOnChange)
{
    QSignalSpy spy(&AnimationEffectSettings::listenable(), &AnimationEffectSettings::valueChanged);
    AnimationEffectSettings::saveEnabled(false);
    EXPECT_EQ(SharedHelper::getString("animation_effect_enabled"), "off");
    AnimationEffectSettings::saveEnabled(false);
    // The second saveEnabled(false) writes the same value, so the spy still shows only the first
    // change.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(AnimationEffectSettings::loadEnabled());
    EXPECT_EQ(SharedHelper::getString("animation_effect_enabled"), "off");
    // TestEnv::run waits for the ensureLoaded task to finish; the value stays false, matching what
    // was saved.
    TestEnv::run(AnimationEffectSettings::ensureLoaded());
    EXPECT_FALSE(AnimationEffectSettings::listenable().value());
}

// Defaults are scale 1.0 and weight 450. The scale is clamped to 0.75–1.35 and the weight to
// 200–800, and a weight of 0 counts as absent. The legacy "home_nav_font_size" word is used only
// when no scale is stored (small 0.85, large 1.15, xlarge 1.3, otherwise 1.0). A scale stored as a
// string, or a negative scale, falls back to 1.0 rather than being clamped.
TEST(NavFontSettings, LoadFallsBackAndClamps)
{
    struct Case
    {
        const char *name;
        std::function<void()> store;
        NavFontPrefs expected;
    } cases[] = {
        {"nothing stored", [] {}, {1.0, 450}},
        {"scale too large, weight too small", [] { SharedHelper::setDouble("home_nav_font_size_scale", 2.0); SharedHelper::setInt("home_nav_font_weight", 150); }, {1.35, 200}},
        {"weight 0 counts as absent", [] { SharedHelper::setInt("home_nav_font_weight", 0); }, {1.0, 450}},
        {"weight too large", [] { SharedHelper::setInt("home_nav_font_weight", 5000); }, {1.0, 800}},
        {"legacy large", [] { SharedHelper::setString("home_nav_font_size", "large"); }, {1.15, 450}},
        {"legacy small", [] { SharedHelper::setString("home_nav_font_size", "small"); }, {0.85, 450}},
        {"legacy xlarge", [] { SharedHelper::setString("home_nav_font_size", "xlarge"); }, {1.3, 450}},
        {"legacy unknown", [] { SharedHelper::setString("home_nav_font_size", "huge"); }, {1.0, 450}},
        {"stored scale beats legacy", [] { SharedHelper::setString("home_nav_font_size", "large"); SharedHelper::setDouble("home_nav_font_size_scale", 0.9); }, {0.9, 450}},
        {"scale of the wrong type", [] { SharedHelper::setString("home_nav_font_size_scale", "1.2"); }, {1.0, 450}},
        {"negative scale", [] { SharedHelper::setDouble("home_nav_font_size_scale", -1.0); }, {1.0, 450}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All three keys are removed before each case, so only what that case stores is read.
        for (const char *key : {"home_nav_font_size_scale", "home_nav_font_weight", "home_nav_font_size"})
            SharedHelper::removeValue(key);
        c.store();
        const NavFontPrefs prefs = NavFontSettings::load();
        EXPECT_DOUBLE_EQ(prefs.sizeScale, c.expected.sizeScale);
        EXPECT_EQ(prefs.weight, c.expected.weight);
        EXPECT_EQ(NavFontSettings::listenable().value(), prefs);
    }
}

// savePrefs takes the weight first, while NavFontPrefs lists the scale first. For example,
// savePrefs(900, 0.5) clamps to weight 800 and scale 0.75 and also writes the "configured" flag as
// "1".
TEST(NavFontSettings, SaveClampsStoresTypedValuesAndNotifiesOnlyOnChange)
{
    QSignalSpy spy(&NavFontSettings::listenable(), &NavFontSettings::valueChanged);
    NavFontSettings::savePrefs(900, 0.5);
    EXPECT_EQ(SharedHelper::getInt("home_nav_font_weight"), 800);
    EXPECT_DOUBLE_EQ(SharedHelper::getDouble("home_nav_font_size_scale"), 0.75);
    EXPECT_EQ(SharedHelper::getString("home_nav_font_configured"), "1");
    EXPECT_EQ(spy.count(), 1);

    // After clamping, savePrefs(800, 0.75) equals the published {0.75, 800}, so no signal is
    // emitted.
    NavFontSettings::savePrefs(800, 0.75); // equal value: nobody is told
    EXPECT_EQ(spy.count(), 1);
    NavFontSettings::listenable().setValue({0.75, 800});
    EXPECT_EQ(spy.count(), 1);

    // What was saved is what the next load gives.
    NavFontSettings::listenable().setValue({});
    EXPECT_EQ(NavFontSettings::load(), (NavFontPrefs{0.75, 800}));
    EXPECT_EQ(spy.count(), 3);
}

TEST(NavFontSettings, WeightMapping)
{
    // fontWeightOf rounds to a hundred step with ties going down and stays within 200–800. For
    // example, 250 gives 200 and 251 gives 300, while 100 and 1000 clamp to 200 and 800.
    const std::pair<int, int> table[] = {{100, 200}, {250, 200}, {251, 300}, {350, 300}, {351, 400}, {450, 400},
                                         {451, 500}, {650, 600}, {750, 700}, {751, 800}, {1000, 800}};
    for (auto [weight, expected] : table)
        EXPECT_EQ(NavFontSettings::fontWeightOf(weight), expected) << weight;
    EXPECT_EQ(NavFontSettings::clampSizeScale(0.74), 0.75);
    EXPECT_EQ(NavFontSettings::clampSizeScale(1.36), 1.35);
    EXPECT_EQ(NavFontSettings::clampSizeScale(1.1), 1.1);
    // withWeight keeps an in-range weight such as 620 exactly, but raises 90 to 200.
    EXPECT_EQ(NavFontSettings::withWeight(QFont(), 620).weight(), 620);
    EXPECT_EQ(NavFontSettings::withWeight(QFont(), 90).weight(), 200);
    EXPECT_EQ(qHash(NavFontPrefs{1.0, 450}), qHash(NavFontPrefs{1.0, 450}));
}

// Saved settings come back from the preference file after the store is read again from disk.
TEST(DisplaySettings, SavedValuesSurviveAReloadOfThePreferenceFile)
{
    AnimationEffectSettings::saveEnabled(false);
    // Both values lie inside their clamp ranges, so a correct reload must return exactly 620 and
    // 1.2.
    NavFontSettings::savePrefs(620, 1.2);
    SharedHelper::resetForTests();
    EXPECT_FALSE(AnimationEffectSettings::loadEnabled());
    EXPECT_EQ(NavFontSettings::load(), (NavFontPrefs{1.2, 620}));
}
