/*
 * Builds the outline of each download-centre action glyph from fractions of the box, then strokes
 * it. path chooses a builder by kind. folder and moveFolder share addFolder; moveFolder shifts it
 * left by 6% of the width and adds a right-pointing arrow. paint saves and restores the painter
 * around its antialiased round-capped pen with no brush, so the caller's painter state is left as
 * it was.
 */
#include "features/downloads/action_icon_painter.h"

#include <QPainter>
#include <QtMath>

namespace {

QPainterPath dashboard(double w, double h, double shortSide)
{
    QPainterPath path;
    // The inset is 12% of the shorter side and also sets the corner radius. For a 40×30 box it is
    // 3.6, so the frame spans x 3.6 to 36.4 and y 3.6 to 26.4.
    const double inset = 0.12 * shortSide;
    const QRectF box(inset, inset, w - 2 * inset, h - 2 * inset);
    path.addRoundedRect(box, inset, inset);
    // A divider runs down the frame at 42% of the width. A second stroke runs from that divider to
    // the frame's right edge at half height.
    path.moveTo(0.42 * w, box.top());
    path.lineTo(0.42 * w, box.bottom());
    path.moveTo(0.42 * w, 0.5 * h);
    path.lineTo(box.right(), 0.5 * h);
    return path;
}

QPainterPath refresh(double w, double h, double shortSide)
{
    QPainterPath path;
    const QPointF centre(w / 2, h / 2);
    // The circle's radius is 32% of the shorter side, centred in the box, so the glyph stays round
    // in a box that is not square.
    const double radius = 0.32 * shortSide;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const double sweep = 2.15;
    const double head = 0.16 * shortSide;
    // There are two arcs, half a turn apart, each sweeping 2.15 radians. Together they leave two
    // gaps where the arrowheads sit.
    for (const double start : {-0.35, M_PI - 0.35}) {
        // Angles run clockwise on screen; Qt's arcs run the other way, hence the signs.
        path.arcMoveTo(circle, -qRadiansToDegrees(start));
        path.arcTo(circle, -qRadiansToDegrees(start), -qRadiansToDegrees(sweep));
        // The tip is the arc's starting point in screen coordinates, with y pointing down. It is
        // the same point arcMoveTo reached with the negated angle.
        const QPointF tip(centre.x() + radius * std::cos(start), centre.y() + radius * std::sin(start));
        const double tangent = start + M_PI / 2;
        // Each head is two strokes of length 0.16 × shorter side. They leave the tip at ±2.5
        // radians from the tangent, so they open back along the arc.
        for (const double turn : {2.5, -2.5}) {
            path.moveTo(tip);
            path.lineTo(tip.x() + head * std::cos(tangent + turn), tip.y() + head * std::sin(tangent + turn));
        }
    }
    return path;
}

void addFolder(QPainterPath &path, double w, double h, double shiftX)
{
    // The first three points draw the tab: up from 38% to 28% of the height, across to 38% of the
    // width, then down to 46%. The remaining points draw the body out to 86% of the width and down
    // to 78% of the height.
    const QPointF points[] = {{0.14, 0.38}, {0.14, 0.28}, {0.38, 0.28}, {0.46, 0.38}, {0.86, 0.38}, {0.86, 0.78}, {0.14, 0.78}};
    path.moveTo(points[0].x() * w + shiftX, points[0].y() * h);
    for (std::size_t i = 1; i < std::size(points); ++i)
        path.lineTo(points[i].x() * w + shiftX, points[i].y() * h);
    // closeSubpath runs the last edge from the bottom-left corner back to the start, so the folder
    // outline has no gap.
    path.closeSubpath();
}

QPainterPath removal(double w, double h)
{
    QPainterPath path;
    // The lid runs across at 22% of the height. The handle rises from 40% to 60% of the width up
    // to 16% of the height. The body is a rounded rectangle below the lid, with two ribs at 42%
    // and 58%.
    path.moveTo(0.28 * w, 0.22 * h);
    path.lineTo(0.72 * w, 0.22 * h);
    path.moveTo(0.40 * w, 0.22 * h);
    path.lineTo(0.40 * w, 0.16 * h);
    path.lineTo(0.60 * w, 0.16 * h);
    path.lineTo(0.60 * w, 0.22 * h);
    path.addRoundedRect(QRectF(0.26 * w, 0.28 * h, 0.48 * w, 0.56 * h), 0.06 * w, 0.06 * w);
    for (const double x : {0.42, 0.58}) {
        path.moveTo(x * w, 0.38 * h);
        path.lineTo(x * w, 0.70 * h);
    }
    return path;
}

} // namespace

QPainterPath _ActionIconPainter::path(DownloadCenterActionIconKind kind, const QSizeF &box)
{
    const double w = box.width();
    const double h = box.height();
    const double shortSide = std::min(w, h);
    switch (kind) {
    case DownloadCenterActionIconKind::dashboard:
        return dashboard(w, h, shortSide);
    case DownloadCenterActionIconKind::refresh:
        return refresh(w, h, shortSide);
    case DownloadCenterActionIconKind::folder: {
        QPainterPath path;
        addFolder(path, w, h, 0);
        return path;
    }
    case DownloadCenterActionIconKind::moveFolder: {
        QPainterPath path;
        // The shift of -0.06 × width leaves room on the right for the arrow. Its shaft runs from
        // 52% to 90% of the width at 58% of the height, and both head strokes end at the shaft's
        // tip.
        addFolder(path, w, h, -0.06 * w);
        path.moveTo(0.52 * w, 0.58 * h);
        path.lineTo(0.90 * w, 0.58 * h);
        path.moveTo(0.78 * w, 0.46 * h);
        path.lineTo(0.90 * w, 0.58 * h);
        path.moveTo(0.78 * w, 0.70 * h);
        path.lineTo(0.90 * w, 0.58 * h);
        return path;
    }
    case DownloadCenterActionIconKind::delete_:
        return removal(w, h);
    }
    // For a value no case handles, the result is an empty path and paint draws nothing.
    return {};
}

void _ActionIconPainter::paint(QPainter &painter, const QSizeF &box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Round caps and joins keep the open strokes, such as arrowheads and ribs, from ending in
    // square corners.
    QPen pen(_colour, _strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(_kind, box));
    painter.restore();
}
