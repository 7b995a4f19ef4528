/*
 * Chooses fixed menu sizes by window-width band and derives a font-scaled layout from them.
 * scaledLayout makes the bar tall enough that the two names and their gap fill the middle 42.4 %
 * of it, then sets the padding and the divider from that height.
 */
#include "features/home/menu_size_entry.h"

#include <algorithm>

namespace {
constexpr double kPaddingRatio = 0.288;
constexpr double kDefaultGap = 4;
constexpr double kWidthFactor = 1.056;
constexpr double kDividerRatio = 0.72;
constexpr double kDividerMin = 16;
} // namespace

MenuSizeEntry MenuSizeEntry::getMenuSize(double width)
{
    // Padding and dividers of a band are never read: they come from scaledLayout.
    if (width < 720)
        return {90, 70, 14, 11, 0, 0, 0, 4, 60, 12};
    if (width < 900)
        return {110, 80, 15, 12, 0, 0, 0, 4, 60, 13};
    return {140, 90, 18, 14, 0, 0, 0, 4, 60, 17};
}

MenuSizeEntry MenuSizeEntry::scaledLayout(double scale) const
{
    const double s = scale > 0 ? scale : 1.0;
    const double g = labelGap > 0 ? labelGap : kDefaultGap;
    const double t = cnFontSize * s + g * s + enFontSize * s;
    const double h = t / (1 - 2 * kPaddingRatio);
    MenuSizeEntry scaled = *this;
    scaled.barHeight = h;
    scaled.paddingV = kPaddingRatio * h;
    scaled.dividerTop = kPaddingRatio * h;
    // Example at scale 1 in the small band: t = 14 + 4 + 11 = 29 and h = 29 / 0.424 ≈ 68.4. The
    // padding is ≈ 19.7, and the divider is clamp(20.9, 16, 48.7) = 20.9. itemWidth becomes 90 ×
    // 1.056 = 95.04.
    scaled.dividerHeight = std::clamp(kDividerRatio * t, kDividerMin, std::max(kDividerMin, h - kPaddingRatio * h));
    scaled.itemWidth = itemWidth * s * kWidthFactor;
    scaled.labelGap = g * s;
    return scaled;
}
