/*
 * Starts from the application font; any type other than "1" puts the display family first, with
 * the default family as fallback.
 */
#include "features/home/home_menu_font.h"

#include "provider/nav_font_settings.h"
#include "widgets/styled_dialog_styles.h"

#include <QApplication>
#include <cmath>

QFont HomeMenuFont::of(const QString &fontType, double pixelSize, std::optional<int> navWeight)
{
    QFont font = QApplication::font();
    if (fontType != QLatin1String("1"))
        font.setFamilies({QString::fromLatin1(displayFontFamily), font.family()});
    // The size is rounded and never drops below 1 pixel; for example 0.4 gives 1. The weight is
    // reset to Normal before the optional navigation weight is applied.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(QFont::Normal);
    if (navWeight)
        font = NavFontSettings::withWeight(font, *navWeight);
    return font;
}
