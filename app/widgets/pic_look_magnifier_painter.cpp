/*
 * Builds the magnifier glyph as two paths in a 22-unit box and strokes them in white. The lens is
 * a circle centred at 0.42 of the side with radius 0.30 of the side, plus a handle running to the
 * corner.
 */
#include "widgets/pic_look_magnifier_painter.h"

#include "widgets/pic_look_chrome_icon_painter.h"

#include <QPainter>
#include <QPen>

QPainterPath PicLookMagnifierPainter::lensPath() const
{
    const double s = boxSide;
    const double r = 0.30;
    QPainterPath path;
    path.addEllipse(QPointF(0.42 * s, 0.42 * s), r * s, r * s);
    // The handle starts on the lens diagonal, 0.92 of the radius out at cos 45°; at side 22 that
    // is about (13.5, 13.5).
    const double start = 0.42 + 0.92 * r * 0.7071;
    path.moveTo(start * s, start * s);
    path.lineTo(0.90 * s, 0.90 * s);
    return path;
}

QPainterPath PicLookMagnifierPainter::barsPath() const
{
    const double s = boxSide;
    // Each bar reaches 0.42 of the radius either side of the centre, 2.77 units at side 22.
    const double half = 0.42 * 0.30 * s;
    const QPointF c(0.42 * s, 0.42 * s);
    QPainterPath path;
    path.moveTo(c - QPointF(half, 0));
    path.lineTo(c + QPointF(half, 0));
    if (_plus) {
        path.moveTo(c - QPointF(0, half));
        path.lineTo(c + QPointF(0, half));
    }
    return path;
}

void PicLookMagnifierPainter::paint(QPainter &painter) const
{
    // Saving and restoring keeps the caller's pen, brush and render hints unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, PicLookChromeIconPainter::strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(lensPath());
    // The bars use a thinner pen than the lens, with no join style set.
    painter.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(barsPath());
    painter.restore();
}
