/*
 * Checks the photo viewer's pure pieces: stored display settings, the justified thumbnail layout,
 * and the zoom-quality timer, which is driven by explicit millisecond times instead of a real
 * clock. The last test builds a real PicLookThumbWall to check that rows are made only as they
 * scroll into view. Layout numbers follow one rule: usable width is the width minus 40 minus 6 per
 * gap between cells, and row height is the usable width divided by the sum of the row's aspect
 * ratios.
 */
#include "commons/storage/shared_helper.h"
#include "provider/pic_look_display_settings.h"
#include "widgets/pic_look_thumb_wall.h"
#include "widgets/pic_look_thumb_wall_layout.h"
#include "features/viewer/pic_look_zoom_quality.h"
#include "support/test_env.h"

#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Builds count identical photos, each tagged with its index i so a test can check which photo
// landed in a cell.
Json photos(int count, double w, double h)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"width", w}, {"height", h}, {"i", i}});
    return list;
}

// Turns milliseconds into the microsecond values that PicLookZoomQuality takes.
constexpr qint64 ms(qint64 v)
{
    return v * 1000;
}

} // namespace

TEST(PicLookDisplaySettings, OnlyExactLiteralsCount)
{
    // With nothing stored, the defaults are smart and original.
    EXPECT_EQ(TestEnv::run(PicLookDisplaySettings::load()), "smart");
    EXPECT_EQ(TestEnv::run(PicLookDisplaySettings::loadImageSize()), "original");
    // Stored values that differ only in case or leading space are not accepted and read back as
    // the defaults.
    SharedHelper::setString("piclook_display_mode", "Original");
    SharedHelper::setString("piclook_image_size", " fullscreen");
    EXPECT_EQ(TestEnv::run(PicLookDisplaySettings::load()), "smart");
    EXPECT_EQ(TestEnv::run(PicLookDisplaySettings::loadImageSize()), "original");
    TestEnv::run(PicLookDisplaySettings::save("original"));
    TestEnv::run(PicLookDisplaySettings::saveImageSize("fullscreen"));
    EXPECT_EQ(TestEnv::run(PicLookDisplaySettings::load()), "original");
    EXPECT_EQ(TestEnv::run(PicLookDisplaySettings::loadImageSize()), "fullscreen");
    // Saving an unknown value stores the default instead.
    TestEnv::run(PicLookDisplaySettings::save(""));
    TestEnv::run(PicLookDisplaySettings::saveImageSize("big"));
    EXPECT_EQ(SharedHelper::getString("piclook_display_mode"), "smart");
    EXPECT_EQ(SharedHelper::getString("piclook_image_size"), "original");
    EXPECT_FALSE(PicLookDisplaySettings::isOriginal("nohave"));
    EXPECT_TRUE(PicLookDisplaySettings::isFullscreenSize("fullscreen"));
}

TEST(PicLookThumbWallLayout, JustifiedRows)
{
    // 1000 wide, 5 a row: usable 936; 3:2 photos make rows 124.8 high, cells 187.2 wide.
    auto rows = PicLookThumbWallLayout::layout(5, photos(7, 1500, 1000), 1000);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NEAR(rows[0].cells[0].height, 124.8, 1e-9);
    EXPECT_NEAR(rows[0].cells[4].width, 187.2, 1e-9);
    ASSERT_EQ(rows[1].cells.size(), 2);
    EXPECT_NEAR(rows[1].cells[1].height, 124.8, 1e-9);
    EXPECT_NEAR(rows[1].cells[1].width, 187.2, 1e-9);
    EXPECT_EQ(rows[1].cells[1].item["i"], 6);

    // 1:1, 2:1, 1:2 at 3 a row: usable 948, sum 3.5; the last cell takes what is left.
    Json mixed = Json::array({Json{{"width", 10}, {"height", 10}}, Json{{"width", "  1600 "}, {"height", 800}},
                              Json{{"width", 500}, {"height", 1000}}});
    // Usable width is 1000 - 40 - 2*6 = 948, and the aspects sum to 1 + 2 + 0.5 = 3.5. The padded
    // string width still parses as 1600.
    rows = PicLookThumbWallLayout::layout(3, mixed, 1000);
    ASSERT_EQ(rows.size(), 1);
    const double h = 948 / 3.5;
    EXPECT_NEAR(rows[0].cells[0].height, h, 1e-9);
    double total = 0;
    for (const auto &cell : rows[0].cells)
        total += cell.width;
    EXPECT_NEAR(total, 948, 1e-9);

    // A single photo of aspect a in a short row is as high as a full row of five of them.
    rows = PicLookThumbWallLayout::layout(5, photos(1, 2000, 1000), 1000);
    // A 2:1 photo alone in a row of five: 936 / (5 * 2) = 93.6 high and 187.2 wide.
    EXPECT_NEAR(rows[0].cells[0].height, 936 / (5 * 2.0), 1e-9);
    EXPECT_NEAR(rows[0].cells[0].width, 936 / 5.0, 1e-9);

    EXPECT_TRUE(PicLookThumbWallLayout::layout(5, Json::array(), 1000).isEmpty());
    EXPECT_TRUE(PicLookThumbWallLayout::layout(5, photos(3, 1, 1), 0).isEmpty());
    // Zero per row acts as one per row: each photo fills 1000 - 40 = 960.
    rows = PicLookThumbWallLayout::layout(0, photos(3, 1, 1), 1000);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_NEAR(rows[2].cells[0].width, 960, 1e-9);
    // Even when margins exceed the width, cells keep a positive width.
    rows = PicLookThumbWallLayout::layout(5, photos(5, 1, 1), 30);
    ASSERT_EQ(rows[0].cells.size(), 5);
    EXPECT_GT(rows[0].cells[0].width, 0);

    struct Aspect
    {
        const char *item;
        double aspect;
    } aspects[] = {{R"({"width":" 1600 ","height":800})", 2.0}, {R"({"width":"abc","height":500})", 2.0},
                   {R"({"width":0,"height":2000})", 0.5},     {R"({"width":-5})", 1.0},
                   {R"([1,2])", 1.0},                         {R"({})", 1.0}};
    for (const Aspect &a : aspects)
        EXPECT_DOUBLE_EQ(PicLookThumbWallLayout::aspectOf(*parseJson(QByteArray(a.item))), a.aspect) << a.item;
}

TEST(PicLookZoomQuality, TimelinesOnTheInjectedClock)
{
    using Effect = PicLookZoomQuality::Effect;
    {
        PicLookZoomQuality q;
        // 1.15 is the lowest scale here that turns quality on.
        EXPECT_EQ(q.onScaleChanged(1.14, 0), Effect::none);
        EXPECT_EQ(q.onScaleChanged(1.15, 0), Effect::turnedOn);
        // Back to 1 at 100 ms: fires at 320, waits the 30 ms left of the stay, then 220 more.
        EXPECT_EQ(q.onScaleChanged(1.0, ms(100)), Effect::none);
        EXPECT_EQ(q.pendingDeadline(), ms(320));
        EXPECT_EQ(q.fire(ms(320), 1.0), Effect::none);
        EXPECT_EQ(q.pendingDeadline(), ms(350));
        EXPECT_EQ(q.fire(ms(350), 1.0), Effect::none);
        EXPECT_EQ(q.pendingDeadline(), ms(570));
        EXPECT_EQ(q.fire(ms(570), 1.0), Effect::turnedOff);
        EXPECT_FALSE(q.isOn());
        EXPECT_FALSE(q.pendingDeadline());
    }
    {
        PicLookZoomQuality q;
        q.onScaleChanged(2.0, 0);
        q.onScaleChanged(1.0, ms(200));
        // At 420 ms the last switch is under 450 ms old: nothing, and nothing rescheduled.
        EXPECT_EQ(q.fire(ms(420), 1.0), Effect::none);
        EXPECT_TRUE(q.isOn());
        EXPECT_FALSE(q.pendingDeadline());
        q.onScaleChanged(1.01, ms(900));
        EXPECT_EQ(q.fire(ms(1120), 1.01), Effect::turnedOff);
        // Too soon after that switch to come back on; the next change tries again.
        EXPECT_EQ(q.onScaleChanged(1.5, ms(1200)), Effect::none);
        EXPECT_EQ(q.onScaleChanged(1.5, ms(1570)), Effect::turnedOn);
    }
    {
        PicLookZoomQuality q;
        q.onScaleChanged(1.5, 0);
        q.onScaleChanged(1.0, ms(500));
        // Zooming past the threshold before the deadline cancels the pending turn-off.
        EXPECT_EQ(q.onScaleChanged(1.1, ms(600)), Effect::none); // zoomed in again: cancelled
        EXPECT_FALSE(q.pendingDeadline());
        q.onScaleChanged(1.0, ms(700));
        EXPECT_EQ(q.fire(ms(920), 1.3), Effect::none); // scale above 1.02 again when it fires
        // reset turns quality off at once.
        EXPECT_EQ(q.reset(ms(950)), Effect::turnedOff);
        EXPECT_EQ(q.switchToOriginal(ms(1000)), Effect::none); // 50 ms after the last switch
        // At 450 ms after the reset's switch, switchToOriginal turns it on.
        EXPECT_EQ(q.switchToOriginal(ms(1400)), Effect::turnedOn);
    }
    {
        PicLookZoomQuality original;
        // Once disabled, nothing turns quality on, neither a scale change nor switchToOriginal.
        original.setEnabled(false);
        EXPECT_EQ(original.onScaleChanged(5.0, 0), Effect::none);
        EXPECT_EQ(original.switchToOriginal(ms(1000)), Effect::none);
        EXPECT_FALSE(original.isOn());
    }
}

TEST(PicLookThumbWall, MakesRowsAsTheyComeIntoViewAndReflowsOnResize)
{
    int made = 0;
    PicLookThumbWall wall(photos(60, 1500, 1000), [&](const Json &, double, double) {
        ++made;
        return new QWidget();
    }, 96, 5);
    wall.resize(1000, 600);
    wall.show();
    // 60 photos at 5 per row make 12 rows.
    ASSERT_EQ(wall.rows().size(), 12);
    const int visible = wall.builtRowCount();
    EXPECT_GT(visible, 0);
    EXPECT_LT(visible, 12);
    // The factory runs once per cell, and only for rows that have been built.
    EXPECT_EQ(made, visible * 5);
    EXPECT_DOUBLE_EQ(wall.rowRect(0).top(), 96);
    wall.verticalScrollBar()->setValue(wall.verticalScrollBar()->maximum());
    EXPECT_GT(wall.builtRowCount(), visible);
    // The content height is the 96 top offset, plus each row's height and its 6 gap, plus 20 at
    // the bottom.
    EXPECT_EQ(wall.widget()->height(), int(std::ceil(96 + 12 * (wall.rows()[0].cells[0].height + 6) + 20)));

    const double before = wall.rows()[0].cells[0].height;
    wall.resize(700, 600);
    // A narrower width shrinks the usable width, so the rows reflow shorter.
    EXPECT_LT(wall.rows()[0].cells[0].height, before);
}
