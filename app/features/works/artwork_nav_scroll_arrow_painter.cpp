/*
 * Draws a two-stroke chevron scaled to a given box with a round-capped pen. shouldRepaint tells
 * the icon widget whether a new painter differs in direction or colour.
 */
#include "features/works/artwork_nav_scroll_arrow_painter.h"

#include <QPainter>

std::array<QLineF, 2> ArtworkNavScrollArrowPainter::lines(QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    // Example: in an 18.4 box, a right-pointing chevron's tip is at x 12.5 and its arms at x 5.9,
    // running from y 4.0 through 9.2 to 14.4.
    const double tipX = (_pointsLeft ? 0.32 : 0.68) * w;
    const double armX = (_pointsLeft ? 0.68 : 0.32) * w;
    return {QLineF(armX, 0.22 * h, tipX, 0.5 * h), QLineF(tipX, 0.5 * h, armX, 0.78 * h)};
}

void ArtworkNavScrollArrowPainter::paint(QPainter &painter, QSizeF size) const
{
    // save and restore keep the antialiasing, pen and brush changes from leaking into the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto chevron = lines(size);
    painter.drawLines(chevron.data(), int(chevron.size()));
    painter.restore();
}

bool ArtworkNavScrollArrowPainter::shouldRepaint(const ArtworkNavScrollArrowPainter &previous) const
{
    return previous._pointsLeft != _pointsLeft || previous._color != _color;
}
