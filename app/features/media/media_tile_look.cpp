/*
 * Derives a tile's font and pixel sizes from its look: the cover box height comes from the cell
 * width and aspect, and below it sits either a fixed title bar or the measured title text.
 */
#include "features/media/media_tile_look.h"

#include <QFontMetrics>
#include <QStringList>
#include <cmath>

QFont MediaTileLook::titleFont() const
{
    QFont font;
    if (!fontFamily.isEmpty())
        font.setFamilies(QStringList{fontFamily});
    font.setPixelSize(titleSize);
    font.setWeight(QFont::Weight(titleWeight));
    return font;
}

int MediaTileLook::coverHeight(int cellWidth) const
{
    // Example: a cell 470 wide at aspect 470:231 gives a 231-pixel cover; qMax keeps at least 1
    // for tiny widths.
    return qMax(1, int(std::lround(cellWidth / coverAspect)));
}

int MediaTileLook::tileHeight(int cellWidth, const QString &title) const
{
    if (titleBarHeight > 0)
        return coverHeight(cellWidth) + titleBarHeight;
    const QFontMetrics metrics(titleFont());
    int textHeight = metrics.height();
    if (wrapTitle && !title.isEmpty()) {
        // The padding is taken off each side, and the very tall box lets the wrapped text report
        // its real height.
        const QRect box(0, 0, qMax(1, cellWidth - 2 * kTitlePadding), 100000);
        textHeight = metrics.boundingRect(box, Qt::AlignHCenter | Qt::TextWordWrap, title).height();
    }
    return coverHeight(cellWidth) + kTitleTop + textHeight + spaceBelowTitle;
}
