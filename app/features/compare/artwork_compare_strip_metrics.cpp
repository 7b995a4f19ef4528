#include "features/compare/artwork_compare_strip_metrics.h"

#include "widgets/pic_look_chrome_style.h"

#include <algorithm>

// The shorter side decides, so turning the screen does not switch presets: 800 by 480 stays
// compact either way.
ArtworkCompareStripMetrics ArtworkCompareStripMetrics::of(const QWidget *context)
{
    const QSize screen = PicLookChromeStyle::screenSize(context);
    return std::min(screen.width(), screen.height()) >= 600 ? large() : compact();
}
