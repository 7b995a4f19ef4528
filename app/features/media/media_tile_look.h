#pragma once

#include <QFont>

// How a page draws its tiles at the current width.
struct MediaTileLook
{
    double coverAspect = 1.0; // width : height of the cover box
    int titleSize = 20;
    int titleWeight = 700;
    int spaceBelowTitle = 30;
    bool wrapTitle = false;   // wrap over lines (else one line ending in an ellipsis)
    int titleBarHeight = 0;   // a fixed bar below the cover with the title at its top left
    QString fontFamily;       // empty: the default font
    int gutter = 24;          // horizontal space between cells
    int sideInset = 0;        // space left and right of the grid

    QFont titleFont() const;
    // The tile's height for a cell width and a title.
    int tileHeight(int cellWidth, const QString &title) const;
    int coverHeight(int cellWidth) const;
    static constexpr int kTitleTop = 12;
    static constexpr int kTitlePadding = 10;
};
