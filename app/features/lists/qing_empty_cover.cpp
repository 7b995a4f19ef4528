/*
 * Placeholder cover widget that keeps the cover's aspect through height-for-width and paints a
 * filled box with the shared icon and a caption centred as one block.
 */
#include "features/lists/qing_empty_cover.h"

#include "features/lists/qing_empty_cover_painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

QingEmptyCover::QingEmptyCover(double coverW, double coverH, QWidget *parent)
    : QWidget(parent), _aspect(coverH == 0 ? 1.0 : coverW / coverH)
{
    setObjectName(QStringLiteral("qingEmptyCover"));
    setAccessibleName(kText);
    // A negative, NaN or infinite ratio also falls back to 1.0, as does a zero height above.
    if (!(_aspect > 0) || !std::isfinite(_aspect))
        _aspect = 1.0;
}

// Rounded to the nearest pixel: width 200 at aspect 1.5 gives 133.
int QingEmptyCover::heightForWidth(int width) const { return int(std::lround(width / _aspect)); }

QSize QingEmptyCover::sizeHint() const { return {200, heightForWidth(200)}; }

void QingEmptyCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(0xFF3A3A3A));
    // The icon's width is 36% of the shorter side and its height 82% of that; at 200×150, s is 54,
    // the icon is 44.28 high, the gap is 7.56, and the text is 12 px (10.8 clamped).
    const double s = 0.36 * std::min(width(), height());
    const double iconH = 0.82 * s;
    const double gap = 0.14 * s;
    const double textSize = std::clamp(0.2 * s, 12.0, 18.0);
    QFont font = painter.font();
    font.setPixelSize(int(std::lround(textSize)));
    font.setWeight(QFont::Normal);
    const double textH = textSize; // line height 1.0
    // Icon, gap and one text line are centred together vertically; with the numbers above, top is
    // 43.08.
    const double top = (height() - (iconH + gap + textH)) / 2;
    QingEmptyCoverPainter::paint(painter, QRectF((width() - s) / 2, top, s, iconH));
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(0xFF8A8A8A));
    // TextDontClip lets the caption spill past a box too narrow for it.
    painter.drawText(QRectF(0, top + iconH + gap, width(), textH), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip,
                     kText);
}
