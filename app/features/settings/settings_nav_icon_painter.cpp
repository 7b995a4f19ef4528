/*
 * Draws one of four line icons with a shared round pen. All coordinates are fractions of the given
 * size, so one drawing fits any box.
 */
#include "features/settings/settings_nav_icon_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

void SettingsNavIconPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const double w = size.width();
    const double h = size.height();
    // Maps fractions to points: in a 20×20 box, at(0.5, 0.5) is (10, 10).
    auto at = [w, h](double x, double y) { return QPointF(x * w, y * h); };
    // Saving and restoring the painter around the drawing leaves the caller's pen, brush and
    // render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(_color, 1.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    switch (_kind) {
    case SettingsNavIconKind::detailImage: {
        painter.drawRoundedRect(QRectF(at(0.1, 0.16), at(0.9, 0.84)), 0.08 * w, 0.08 * w);
        painter.drawEllipse(at(0.68, 0.34), 0.07 * w, 0.07 * w);
        const QPointF hills[] = {at(0.18, 0.72), at(0.38, 0.46), at(0.52, 0.6), at(0.7, 0.4), at(0.82, 0.72)};
        painter.drawPolyline(hills, 5);
        break;
    }
    case SettingsNavIconKind::cache: {
        painter.drawLine(at(0.5, 0.12), at(0.5, 0.48));
        painter.drawLine(at(0.4, 0.18), at(0.6, 0.18));
        const QPointF head[] = {at(0.3, 0.52), at(0.7, 0.52), at(0.78, 0.86), at(0.22, 0.86)};
        painter.drawPolygon(head, 4);
        painter.drawLine(at(0.4, 0.58), at(0.36, 0.8));
        painter.drawLine(at(0.5, 0.58), at(0.5, 0.8));
        painter.drawLine(at(0.6, 0.58), at(0.64, 0.8));
        break;
    }
    case SettingsNavIconKind::animation: {
        const QPointF centre = at(0.5, 0.5);
        // The radius depends on the width only, so the arc stays circular in a box that is not
        // square.
        const double r = 0.34 * w;
        // Screen angles grow clockwise; QPainter's arcs count counter-clockwise in 1/16 degrees.
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // Starts 27° above the right-hand horizontal and sweeps 279° clockwise, leaving a gap at
        // the upper right where the arrowhead sits.
        painter.drawArc(box, int(27 * 16), int(-279 * 16));
        // Because screen y grows downward, −27° puts this point on the arc's start, to the right
        // of and above the centre. The two short lines drawn from it form the arrowhead.
        const double start = qDegreesToRadians(-27.0);
        const QPointF p(centre.x() + r * std::cos(start), centre.y() + r * std::sin(start));
        painter.drawLine(p, p + QPointF(0.1 * w, -0.02 * h));
        painter.drawLine(p, p + QPointF(0.02 * w, 0.12 * h));
        break;
    }
    case SettingsNavIconKind::navFont:
        painter.drawLine(at(0.12, 0.22), at(0.52, 0.22));
        painter.drawLine(at(0.32, 0.22), at(0.32, 0.86));
        painter.drawLine(at(0.58, 0.38), at(0.9, 0.38));
        painter.drawLine(at(0.74, 0.38), at(0.74, 0.86));
        break;
    }
    painter.restore();
}
