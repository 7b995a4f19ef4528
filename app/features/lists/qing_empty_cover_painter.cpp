/*
 * Draws the placeholder picture on a 48×40 design grid scaled into the given box: a rounded frame
 * with a mountain line, and a round badge with a cross.
 */
#include "features/lists/qing_empty_cover_painter.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr QRgb kGrey = 0xFF8A8A8A;
constexpr QRgb kFill = 0xFF3A3A3A;
} // namespace

void QingEmptyCoverPainter::paint(QPainter &painter, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Each axis scales on its own, so a box that is not 48:40 stretches the drawing; the pen width
    // follows the smaller scale.
    const double sx = box.width() / 48.0;
    const double sy = box.height() / 40.0;
    auto at = [&](double x, double y) { return QPointF(x * sx, y * sy); };
    QPen pen(QColor::fromRgba(kGrey), 1.85 * std::min(sx, sy), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    painter.drawRoundedRect(QRectF(at(2.2, 2.4), at(33.4, 26.8)), 2.6 * sx, 2.6 * sy);
    QPainterPath mountain;
    mountain.moveTo(at(5.4, 25.4));
    for (const QPointF &p : {at(13.2, 14.6), at(19.4, 21.2), at(26.6, 11.2), at(32.2, 25.4)})
        mountain.lineTo(p);
    painter.drawPath(mountain);

    const QPointF centre = at(34.8, 25.6);
    const QRectF badge(at(34.8 - 8.6, 25.6 - 8.6), at(34.8 + 8.6, 25.6 + 8.6));
    // The badge is filled so that it covers the frame corner beneath it before the cross is drawn.
    painter.setBrush(QColor::fromRgba(kFill));
    painter.drawEllipse(badge);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(centre - QPointF(3.35 * sx, 3.35 * sy), centre + QPointF(3.35 * sx, 3.35 * sy));
    painter.drawLine(centre + QPointF(3.35 * sx, -3.35 * sy), centre + QPointF(-3.35 * sx, 3.35 * sy));
    // Restores the translation, render hint, pen and brush the caller had.
    painter.restore();
}
