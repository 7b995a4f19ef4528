/*
 * Draws the chevron as a filled triangle spanning the whole box. The painter is saved and
 * restored, so the caller's pen, brush and hints survive.
 */
#include "features/compare/artwork_compare_strip_arrow_painter.h"

#include <QPainter>
#include <QPolygonF>

void ArtworkCompareStripArrowPainter::paint(QPainter &painter, const QRectF &box) const
{
    const QPolygonF triangle =
        _expanded ? QPolygonF{box.topLeft(), QPointF(box.right(), box.center().y()), box.bottomLeft()}
                  : QPolygonF{box.topRight(), QPointF(box.left(), box.center().y()), box.bottomRight()};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xcc, 0xcc, 0xcc));
    painter.drawPolygon(triangle);
    painter.restore();
}
