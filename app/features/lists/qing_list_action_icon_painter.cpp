/*
 * Draws one of two action glyphs into the given size with antialiasing, saving and restoring the
 * caller's painter state around it. The QR glyph is outlined rounded squares on a 24-unit grid
 * scaled by the smaller side, so it stays square in any box. The delete glyph uses fractions of
 * width and height, so it stretches with the box. It fills a half-transparent black panel and
 * strokes a white can, ignoring the painter's colour.
 */
#include "features/lists/qing_list_action_icon_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Stroke width in pixels; it is not scaled by the grid unit, so lines keep their weight whatever
// the size.
constexpr double kStroke = 1.35;
// The grid that kQrShapes is laid out on: a 24 x 24 box gives 1 px per unit, a 48 x 30 box gives
// 30 / 24 = 1.25.
constexpr double kQrGrid = 24.0;

struct RoundSquare
{
    double left, top, side, radius;
};

// Finders with their inner squares, then the four data squares.
const RoundSquare kQrShapes[] = {
    {2.2, 2.2, 8.5, 1.2},     {4.95, 4.95, 3.0, 0.4},   {13.3, 2.2, 8.5, 1.2},  {16.05, 4.95, 3.0, 0.4},
    {2.2, 13.3, 8.5, 1.2},    {4.95, 16.05, 3.0, 0.4},  {13.3, 13.3, 3.6, 0.5}, {18.2, 13.3, 3.6, 0.5},
    {13.3, 18.2, 3.6, 0.5},   {18.2, 18.2, 3.6, 0.5},
};

} // namespace

void QingListActionIconPainter::paint(QPainter &painter, const QSizeF &size) const
{
    // The save and restore keep the pen, brush and antialiasing set below from leaking into
    // whatever the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (_kind == QingListActionIconKind::Qrcode)
        paintQrcode(painter, size);
    else
        paintDelete(painter, size);
    painter.restore();
}

void QingListActionIconPainter::paintQrcode(QPainter &painter, const QSizeF &size) const
{
    const double unit = std::min(size.width(), size.height()) / kQrGrid;
    QPen pen(_color, kStroke, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    // Outlines only, so each finder's inner square shows inside its outer one instead of being
    // covered.
    painter.setBrush(Qt::NoBrush);
    for (const RoundSquare &s : kQrShapes) {
        painter.drawRoundedRect(QRectF(s.left * unit, s.top * unit, s.side * unit, s.side * unit), s.radius * unit,
                                s.radius * unit);
    }
}

void QingListActionIconPainter::paintDelete(QPainter &painter, const QSizeF &size) const
{
    const double w = size.width();
    const double h = size.height();

    // The panel: only its bottom-left corner rounded, so it hugs the card's top-right corner.
    const QRectF panel(0.295 * w, 0, w - 0.295 * w, 0.76 * h);
    // The corner radius follows the width: at 42 px it is 4.2 px, on a panel whose left edge is at
    // 12.39 px.
    const double r = 0.1 * w;
    QPainterPath shape;
    shape.moveTo(panel.topLeft());
    shape.lineTo(panel.topRight());
    shape.lineTo(panel.bottomRight());
    shape.lineTo(panel.left() + r, panel.bottom());
    // The control point is the square corner itself, so the curve bends from the bottom edge up to
    // the left edge.
    shape.quadTo(panel.bottomLeft(), QPointF(panel.left(), panel.bottom() - r));
    shape.closeSubpath();
    // Alpha 128 is a half-transparent black, so the cover shows through the panel.
    painter.fillPath(shape, QColor(0, 0, 0, 128));

    QPen pen(Qt::white, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath handle;
    handle.moveTo(0.61 * w, 0.2 * h);
    handle.lineTo(0.61 * w, 0.165 * h);
    handle.lineTo(0.72 * w, 0.165 * h);
    handle.lineTo(0.72 * w, 0.2 * h);
    painter.drawPath(handle);
    painter.drawLine(QPointF(0.5 * w, 0.22 * h), QPointF(0.83 * w, 0.22 * h));

    const QRectF body(QPointF(0.545 * w, 0.27 * h), QPointF(0.785 * w, 0.54 * h));
    const double br = 0.04 * w;
    QPainterPath can;
    can.moveTo(body.topLeft());
    // Only the bottom corners are rounded; closeSubpath joins the top corners with a straight
    // edge, so the can has a flat top.
    can.lineTo(body.left(), body.bottom() - br);
    can.quadTo(body.bottomLeft(), QPointF(body.left() + br, body.bottom()));
    can.lineTo(body.right() - br, body.bottom());
    can.quadTo(body.bottomRight(), QPointF(body.right(), body.bottom() - br));
    can.lineTo(body.topRight());
    can.closeSubpath();
    painter.drawPath(can);
    // Two vertical ribs inside the can, inset from its sides.
    painter.drawLine(QPointF(0.625 * w, 0.33 * h), QPointF(0.625 * w, 0.47 * h));
    painter.drawLine(QPointF(0.705 * w, 0.33 * h), QPointF(0.705 * w, 0.47 * h));
}
