// The home menus' size bands, their fit to the navigation font scale, and the two bar looks.
#include "features/home/menu_config.h"
#include "features/home/menu_size_entry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Widths on each side of the band edges: 719.9 is still the smallest band, 720 to 899.9 share the
// middle one and 900 starts the largest, which NaN also gets.
TEST(MenuSizeEntryTest, BandsByWidth)
{
    const struct
    {
        double width;
        double itemWidth, barHeight, cn, en, subFont;
    } bands[] = {
        {719.9, 90, 70, 14, 11, 12},
        {720, 110, 80, 15, 12, 13},
        {899.9, 110, 80, 15, 12, 13},
        {900, 140, 90, 18, 14, 17},
        {std::numeric_limits<double>::quiet_NaN(), 140, 90, 18, 14, 17},
    };
    for (const auto &b : bands) {
        const MenuSizeEntry e = MenuSizeEntry::getMenuSize(b.width);
        EXPECT_EQ(e.itemWidth, b.itemWidth) << b.width;
        EXPECT_EQ(e.barHeight, b.barHeight) << b.width;
        EXPECT_EQ(e.cnFontSize, b.cn) << b.width;
        EXPECT_EQ(e.enFontSize, b.en) << b.width;
        EXPECT_EQ(e.subFontSize, b.subFont) << b.width;
        // The label gap of 4 and the sub-cell height of 60 are the same in every band.
        EXPECT_EQ(e.labelGap, 4);
        EXPECT_EQ(e.subCellHeight, 60);
    }
}

// itemWidth is the band's width times 1.056 times the scale, for example 140 × 1.056 × 1.35 =
// 199.584. The label gap is 4 times the scale, and scales of 0 and -2 give the same result as 1.0.
TEST(MenuSizeEntryTest, ScaledLayoutTable)
{
    const struct
    {
        double width, scale;
        double itemWidth, barHeight, paddingV, dividerHeight, labelGap;
    } rows[] = {
        {700, 1.0, 95.04, 68.396, 19.698, 20.88, 4},
        {700, 0.75, 71.28, 51.297, 14.774, 16, 3},
        {800, 1.0, 116.16, 73.113, 21.057, 22.32, 4},
        {1000, 1.0, 147.84, 84.906, 24.453, 25.92, 4},
        {1000, 1.35, 199.584, 114.623, 33.011, 34.992, 5.4},
        {1000, 0, 147.84, 84.906, 24.453, 25.92, 4},
        {1000, -2, 147.84, 84.906, 24.453, 25.92, 4},
    };
    for (const auto &r : rows) {
        const MenuSizeEntry band = MenuSizeEntry::getMenuSize(r.width);
        const MenuSizeEntry s = band.scaledLayout(r.scale);
        EXPECT_NEAR(s.itemWidth, r.itemWidth, 0.001) << r.width << " × " << r.scale;
        EXPECT_NEAR(s.barHeight, r.barHeight, 0.001) << r.width << " × " << r.scale;
        EXPECT_NEAR(s.paddingV, r.paddingV, 0.001) << r.width << " × " << r.scale;
        // The divider's top equals the vertical padding in every row.
        EXPECT_NEAR(s.dividerTop, r.paddingV, 0.001) << r.width << " × " << r.scale;
        EXPECT_NEAR(s.dividerHeight, r.dividerHeight, 0.001) << r.width << " × " << r.scale;
        EXPECT_NEAR(s.labelGap, r.labelGap, 0.001) << r.width << " × " << r.scale;
        // Fonts, sub-cell height and sub-font size come from the band unscaled.
        EXPECT_EQ(s.cnFontSize, band.cnFontSize) << "name sizes are scaled by the items";
        EXPECT_EQ(s.subCellHeight, band.subCellHeight);
        EXPECT_EQ(s.subFontSize, band.subFontSize);
        // scaledLayout returns a new entry and leaves the band as it was, so a second call gives
        // an equal result.
        EXPECT_EQ(band.scaledLayout(r.scale), s) << "a new entry each time, the band unchanged";
    }
}

// A gap of 0 is laid out as 4 before scaling, so 1.5 gives 6, and the gap has no effect on the bar
// height.
TEST(MenuSizeEntryTest, AZeroGapLaysOutWithFour)
{
    MenuSizeEntry band = MenuSizeEntry::getMenuSize(1000);
    band.labelGap = 0;
    EXPECT_NEAR(band.scaledLayout(1.5).labelGap, 6, 1e-12);
    EXPECT_NEAR(band.scaledLayout(1.0).barHeight, 84.906, 0.001);
}

// The left bar has square corners; the centre bar has a corner radius of 60 and a partly
// transparent bar colour.
TEST(MenuConfigTest, CentreAndLeft)
{
    const MenuConfig left = MenuConfig::getMenuConfig(MenuType::left);
    EXPECT_EQ(left.barColor.rgba(), 0x66333333u);
    EXPECT_EQ(left.hoverColor.rgba(), 0x66333333u);
    EXPECT_EQ(left.textColor.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(left.cornerRadius, 0);
    const MenuConfig centre = MenuConfig::getMenuConfig(MenuType::center);
    EXPECT_EQ(centre.barColor.red(), 245);
    EXPECT_NEAR(centre.barColor.alphaF(), 0.32, 0.005);
    EXPECT_EQ(centre.hoverColor.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(centre.textColor.rgba(), 0xFF222222u);
    EXPECT_EQ(centre.cornerRadius, 60);
}

} // namespace
