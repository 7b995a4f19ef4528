#pragma once

// The sizes of the home menus for one band of window widths, and the same sizes fitted to the
// navigation font's scale. Pure values.
struct MenuSizeEntry
{
    double itemWidth = 0;
    double barHeight = 0;
    double cnFontSize = 0;
    double enFontSize = 0;
    double paddingV = 0;
    double dividerTop = 0;
    double dividerHeight = 0;
    double labelGap = 0;
    double subCellHeight = 0;
    double subFontSize = 0;

    // The band's sizes for a window of this logical width (a width that is not a number takes
    // the large band).
    static MenuSizeEntry getMenuSize(double width);
    // A new entry whose item height fits the two names at the scale, with 28.8 % free above and
    // below; a scale of 0 or below counts as 1.0.
    MenuSizeEntry scaledLayout(double scale) const;

    bool operator==(const MenuSizeEntry &) const = default;
};
