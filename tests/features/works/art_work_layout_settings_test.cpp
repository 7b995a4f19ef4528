/*
 * Pins down the works layout settings through their stored JSON text. fromJson reads each field
 * with its own parsing, clamping, aliases and defaults. load falls back from the JSON under
 * "artwork_layout_<id>" to the legacy number under "dialogid<id>", then to the defaults. A legacy
 * preset is migrated once by writing the JSON key, and save writes under keys that keep the id's
 * sign. The accent colour, border alpha, corner-radius limit, image-field choice and layoutKey
 * helpers are checked at fixed points. parsed and stored turn text into Json and settings into
 * text, so each case compares one string.
 */
#include "commons/storage/shared_helper.h"
#include "features/works/art_work_layout_settings.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// The parse result is dereferenced without a check, so every case text must be valid JSON.
Json parsed(const char *text)
{
    return *parseJson(QByteArray(text));
}

// Comparing the stored text checks every field and the key order at once.
QString stored(const ArtWorkLayoutSettings &s)
{
    return dumpJson(s.toJson());
}

} // namespace

TEST(ArtWorkLayoutSettings, FromJsonReadsEveryFieldByItsRule)
{
    // For columns, a present, non-null columns wins over columnsPerRow, which is read when columns
    // is null or absent. The result is clamped to 1..24, so 0 gives 1 and 99 gives 24. A number is
    // truncated (4.9 gives 4), while a numeric text is rounded ("4.9" gives 5). Texts are trimmed
    // and may be hex (" 0x10 " gives 16). Cover sizes also read coverWidth and coverHeight: coverW
    // 99999 gives 20000, coverH -5 gives 1, and "12px" takes the default.
    struct Case
    {
        // titleFontSize, also read as title_font_size, is clamped to 10..50, and an unparsable
        // text takes 13. navCornerRadius, also read as nav_corner_radius, is clamped from 0 up to
        // the limit for the final font size: 100 at size 50 gives 34, and 20 at size 13.5 gives
        // 16. A non-finite value, whether a number or a text, takes the field's default, columns
        // included.
        const char *json;
        const char *expected; // the stored form of the result
    } cases[] = {
        {R"({"columnsPerRow":"7"})",
         R"({"columns":7,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"columns":null,"columnsPerRow":3})",
         R"({"columns":3,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"columns":2,"columnsPerRow":9,"coverWidth":" 0x10 ","coverHeight":-5})",
         R"({"columns":2,"coverW":16,"coverH":1,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"columns":0,"coverW":99999})",
         R"({"columns":1,"coverW":20000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"columns":99})",
         R"({"columns":24,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"columns":4.9})",
         R"({"columns":4,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"columns":"4.9","coverW":"12px"})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"titleFontSize":"abc","navCornerRadius":-3})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":0.0})"},
        {R"({"title_font_size":8})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":10.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"titleFontSize":60,"navCornerRadius":100})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":50.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":34.0})"},
        {R"({"nav_corner_radius":20,"titleFontSize":"13.5"})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.5,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":16.0})"},
        // Not-finite sizes take the default before clamping; nothing non-finite is kept.
        {R"({"titleFontSize":"nan","navCornerRadius":"1e999"})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"titleFontSize":1e999,"navCornerRadius":"-inf","columns":1e999})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"tertiaryListMode":"   ","showTitle":"0"})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":false,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"tertiaryListMode":"grid","showTitle":0})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":false,"titleFontSize":13.0,"tertiaryListMode":"cover","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"tertiaryListMode":"Horizontal_nav","showTitle":0.0})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":false,"titleFontSize":13.0,"tertiaryListMode":"cover","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
        {R"({"showTitle":"yes","navAccentHex":"  #A1b2C3 "})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#a1b2c3","navCornerRadius":4.0})"},
        {R"({"showTitle":"True","navAccentHex":"ABC"})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#e9ca97","navCornerRadius":4.0})"},
        {R"({"navAccentHex":"fff"})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#e9ca97","navCornerRadius":4.0})"},
        {R"({"navAccentHex":"","other":1})",
         R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})"},
    };
    // A blank mode gives horizontal_nav, while "grid" and "Horizontal_nav", which differs only in
    // case, give cover. showTitle is false for 0, 0.0 and "0", and true for "yes" and "True". The
    // accent is trimmed and lowercased. An empty accent gives #ffffff, while "ABC" and "fff" give
    // #e9ca97, and unknown keys are ignored.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(stored(ArtWorkLayoutSettings::fromJson(parsed(c.json))), QString::fromUtf8(c.expected));
    }
}

TEST(ArtWorkLayoutSettings, LoadFallsBackFromJsonToLegacyToDefault)
{
    // The defaults' stored text is expected whenever neither key yields settings.
    const QString defaultText = stored(ArtWorkLayoutSettings::defaults());
    // Each case sets the JSON text and the legacy number or leaves them out, and states whether
    // load wrote the JSON key. JSON that parses to a usable map wins and is not rewritten. An
    // array, or a map with infinite columns (which fromJson alone would default), falls to the
    // legacy preset, which is migrated and written. Legacy 4 gives four columns at 1x1, 1 gives
    // three and 5 gives four at 1000x610, all in cover mode. Legacy 6, -1 and no legacy give the
    // defaults with nothing written.
    struct Case
    {
        const char *name;
        std::optional<QString> json;
        std::optional<qint64> legacy;
        QString expected;
        bool written;
    } cases[] = {
        {"json wins", QStringLiteral(R"({"columns":6})"), 4,
         R"({"columns":6,"coverW":1000,"coverH":1600,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})", false},
        {"legacy 4 migrates", std::nullopt, 4,
         R"({"columns":4,"coverW":1,"coverH":1,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"cover","navAccentHex":"#ffffff","navCornerRadius":4.0})", true},
        {"array falls to legacy", QStringLiteral("[1,2]"), 1,
         R"({"columns":3,"coverW":1000,"coverH":610,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"cover","navAccentHex":"#ffffff","navCornerRadius":4.0})", true},
        {"infinite columns fall to legacy", QStringLiteral(R"({"columns":1e999})"), 5,
         R"({"columns":4,"coverW":1000,"coverH":610,"showTitle":true,"titleFontSize":13.0,"tertiaryListMode":"cover","navAccentHex":"#ffffff","navCornerRadius":4.0})", true},
        {"not json, legacy 6", QStringLiteral("{oops"), 6, defaultText, false},
        {"nothing", std::nullopt, std::nullopt, defaultText, false},
        {"legacy -1", std::nullopt, -1, defaultText, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are cleared first so no case sees the previous case's values.
        SharedHelper::removeValue("artwork_layout_2");
        SharedHelper::removeValue("dialogid2");
        if (c.json)
            SharedHelper::setString("artwork_layout_2", *c.json);
        if (c.legacy)
            SharedHelper::setInt("dialogid2", *c.legacy);
        // TestEnv::run waits for the load task's result.
        const ArtWorkLayoutSettings loaded = TestEnv::run(ArtWorkLayoutSettings::load(2));
        EXPECT_EQ(stored(loaded), c.expected);
        const QString after = SharedHelper::getString("artwork_layout_2");
        // A key never set reads back as "nohave", so cases with no JSON and no migration expect
        // that text.
        const QString untouched = c.json.value_or(QStringLiteral("nohave"));
        EXPECT_EQ(after, c.written ? c.expected : untouched);
        if (c.legacy) {
            EXPECT_EQ(SharedHelper::getInt("dialogid2"), *c.legacy); // never changed or removed
        }
    }
}

TEST(ArtWorkLayoutSettings, MigratesALegacyPresetOnceAndSavesUnderTheSignedKey)
{
    // Legacy 4 is migrated on this first load, which writes the JSON form.
    SharedHelper::setInt("dialogid2", 4);
    TestEnv::run(ArtWorkLayoutSettings::load(2));
    // Once the JSON form exists the legacy number is no longer consulted.
    SharedHelper::setInt("dialogid2", 0);
    EXPECT_EQ(TestEnv::run(ArtWorkLayoutSettings::load(2)).columns, 4);

    // The key keeps the id's sign, so negative ids get keys of their own.
    EXPECT_EQ(ArtWorkLayoutSettings::storageKey(-100), "artwork_layout_-100");
    EXPECT_EQ(ArtWorkLayoutSettings::storageKey(-101), "artwork_layout_-101");
    // copyWith(false) turns showTitle off, as the stored text below shows.
    ArtWorkLayoutSettings s = ArtWorkLayoutSettings::defaults().copyWith(false);
    TestEnv::run(ArtWorkLayoutSettings::save(-101, s));
    EXPECT_EQ(SharedHelper::getString("artwork_layout_-101"),
              R"({"columns":5,"coverW":1000,"coverH":1600,"showTitle":false,"titleFontSize":13.0,"tertiaryListMode":"horizontal_nav","navAccentHex":"#ffffff","navCornerRadius":4.0})");
    // Loading what save wrote gives back an equal object.
    EXPECT_EQ(TestEnv::run(ArtWorkLayoutSettings::load(-101)), s);
}

TEST(ArtWorkLayoutSettings, ColourRulesAndLimits)
{
    // Six hex digits, with or without #, pass and are lowercased. Five or seven digits, a non-hex
    // letter and a 0x prefix give #e9ca97, and the signed texts give the values listed.
    struct Hex
    {
        const char *text;
        const char *normalized;
    } hexes[] = {{"#12345", "#e9ca97"},  {"#1234567", "#e9ca97"}, {"12g456", "#e9ca97"},
                 {"-00001", "#ffffff"},  {"+00010", "#000010"},   {"#00FF7f", "#00ff7f"},
                 {"0x1234", "#e9ca97"}};
    for (const Hex &h : hexes)
        EXPECT_EQ(ArtWorkLayoutSettings::normalizeNavAccentHexInput(h.text), h.normalized) << h.text;
    // Even an unparsable text gives an opaque colour.
    EXPECT_EQ(ArtWorkLayoutSettings::parseNavAccentHex("zzz").alpha(), 255);

    // An unselected tab's border keeps the colour's RGB at about 0.6 alpha, while a selected one
    // is opaque.
    const QColor dim = ArtWorkLayoutSettings::navTabBorderColor(QColor(10, 20, 30), false);
    EXPECT_NEAR(dim.alphaF(), 0.6, 0.01);
    EXPECT_EQ(dim.rgb() & 0xffffff, QColor(10, 20, 30).rgb() & 0xffffff);
    EXPECT_EQ(ArtWorkLayoutSettings::navTabBorderColor(QColor(10, 20, 30), true).alpha(), 255);

    // Sizes 5, 13 and 14 give the floor of 16, 20 gives 19, and 50 and 100 give the ceiling of 34.
    for (auto [size, radius] : {std::pair{13.0, 16.0}, {14.0, 16.0}, {20.0, 19.0}, {50.0, 34.0}, {100.0, 34.0}, {5.0, 16.0}})
        EXPECT_EQ(ArtWorkLayoutSettings::maxNavCornerRadius(size), radius) << size;

    // 1000x1600 picks nameS and 1000x610 picks nameH. Square, near-square (1050x1000, 950x1000)
    // and zero-width sizes pick nameF.
    struct Aspect
    {
        int w, h;
        const char *key;
    } aspects[] = {{1000, 1600, "nameS"}, {1000, 610, "nameH"}, {1, 1, "nameF"}, {1050, 1000, "nameF"}, {950, 1000, "nameF"}, {0, 5, "nameF"}};
    for (const Aspect &a : aspects)
        EXPECT_EQ(ArtWorkLayoutSettings::imageFieldKey(a.w, a.h), a.key) << a.w << "x" << a.h;

    // layoutKey is equal for equal settings and changes when showTitle or the accent changes.
    const ArtWorkLayoutSettings base;
    EXPECT_EQ(base.layoutKey(), ArtWorkLayoutSettings().layoutKey());
    EXPECT_NE(base.layoutKey(), base.copyWith(false).layoutKey());
    ArtWorkLayoutSettings accent = base;
    accent.navAccentHex = "#000000";
    EXPECT_NE(base.layoutKey(), accent.layoutKey());
}
