/*
 * Builds each chrome glyph as painter paths in a box whose coordinates are fractions of its side,
 * then strokes them in white. strokePath chooses one shape builder per kind. fillPath adds the
 * only filled part, recordIdle's dot. paint() moves to the box, strokes, fills and restores the
 * painter. The static helpers give the glyph size relative to its disc and two names for each
 * kind.
 */
#include "widgets/pic_look_chrome_icon_painter.h"

#include <QPainter>
#include <QPen>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// Coordinates of the glyph box are fractions of its side.
struct Box
{
    double s;
    // For example, with a side of 20, the point (0.5, 0.25) maps to (10, 5).
    QPointF at(double x, double y) const { return {x * s, y * s}; }
};

void line(QPainterPath &path, const Box &b, double x1, double y1, double x2, double y2)
{
    path.moveTo(b.at(x1, y1));
    path.lineTo(b.at(x2, y2));
}

void polyline(QPainterPath &path, const Box &b, std::initializer_list<QPointF> points, bool closed = false)
{
    // The first point only moves the pen, so the list must hold at least one point.
    auto it = points.begin();
    path.moveTo(b.at(it->x(), it->y()));
    for (++it; it != points.end(); ++it)
        path.lineTo(b.at(it->x(), it->y()));
    if (closed)
        path.closeSubpath();
}

void circle(QPainterPath &path, QPointF centre, double radius)
{
    path.addEllipse(centre, radius, radius);
}

void chevron(QPainterPath &path, const Box &b, bool pointsLeft)
{
    // Previous puts the tip at 0.32 with its arms at 0.68, and next mirrors this, so both span
    // 0.36 of the box across.
    const double tip = pointsLeft ? 0.32 : 0.68;
    const double arm = pointsLeft ? 0.68 : 0.32;
    polyline(path, b, {{arm, 0.22}, {tip, 0.50}, {arm, 0.78}});
}

void cornerBrackets(QPainterPath &path, const Box &b, bool outwards)
{
    const double arm = 0.28;
    // Fullscreen places the corners at 0.10 and 0.90, and exit fullscreen places them at 0.38 and
    // 0.62. The arms are 0.28 long either way.
    const double near = outwards ? 0.38 : 0.10;
    const double far = 1.0 - near;
    for (double x : {near, far}) {
        for (double y : {near, far}) {
            // Inward arms run towards the box centre, outward arms towards the nearer edge.
            const bool left = x < 0.5;
            const bool top = y < 0.5;
            // Trace for the top left: x = 0.10 with outwards false gives dx = +0.28, so the arm
            // runs right towards the centre. With outwards true, x = 0.38 gives dx = −0.28, so the
            // arm runs left to 0.10.
            const double dx = (left != outwards) ? arm : -arm;
            const double dy = (top != outwards) ? arm : -arm;
            polyline(path, b, {{x + dx, y}, {x, y}, {x, y + dy}});
        }
    }
}

void person(QPainterPath &path, const Box &b, double dx)
{
    // A head of radius 0.16 above a quadratic shoulder curve from 0.10 to 0.66 across. dx shifts
    // the whole figure sideways.
    circle(path, b.at(0.38 + dx, 0.30), 0.16 * b.s);
    path.moveTo(b.at(0.10 + dx, 0.92));
    path.quadTo(b.at(0.38 + dx, 0.48), b.at(0.66 + dx, 0.92));
}

void back(QPainterPath &path, const Box &b)
{
    path.moveTo(b.at(0.30, 0.70));
    path.lineTo(b.at(0.52, 0.70));
    // Around the right of the circle centred (0.52, 0.50): bottom, right, top.
    path.arcTo(QRectF(b.at(0.32, 0.30), b.at(0.72, 0.70)), -90, 180);
    // The line returns to the left at the top of the circle and ends at the arrow tip. The two
    // heads then open rightwards from it, ±0.121 vertically.
    path.lineTo(b.at(0.18, 0.30));
    const double length = 0.22;
    const double spread = 0.55 * length;
    line(path, b, 0.18, 0.30, 0.18 + length, 0.30 - spread);
    line(path, b, 0.18, 0.30, 0.18 + length, 0.30 + spread);
}

void compare(QPainterPath &path, const Box &b)
{
    // A V spanning the left third, from 0.00 to 0.32.
    polyline(path, b, {{0.00, 0.26}, {0.16, 0.76}, {0.32, 0.26}});
    const double r = 0.145;
    const QRectF upper(b.at(0.76 - r, 0.38 - r), b.at(0.76 + r, 0.38 + r));
    // On the right, the top arc runs from the right side over the top, a diagonal crosses down to
    // the right side of the lower circle, and the lower arc runs back under it. Both circles have
    // radius 0.145 and span 0.615 to 0.905.
    path.arcMoveTo(upper, 0);
    path.arcTo(upper, 0, 180);
    path.lineTo(b.at(0.905, 0.62));
    const QRectF lower(b.at(0.76 - r, 0.62 - r), b.at(0.76 + r, 0.62 + r));
    path.arcTo(lower, 0, -180);
}

void layout(QPainterPath &path, const Box &b)
{
    const double head = 0.2;
    const double spread = 0.42 * head;
    // The shafts stop head² = 0.04 short of their tips, at 0.82 and 0.18. The heads are 0.2 long
    // and spread 0.084. The upper arrow points right and the lower one left.
    line(path, b, 0.14, 0.22, 0.86 - head * head, 0.22);
    line(path, b, 0.86, 0.22, 0.86 - head, 0.22 - spread);
    line(path, b, 0.86, 0.22, 0.86 - head, 0.22 + spread);
    line(path, b, 0.86, 0.78, 0.14 + head * head, 0.78);
    line(path, b, 0.14, 0.78, 0.14 + head, 0.78 - spread);
    line(path, b, 0.14, 0.78, 0.14 + head, 0.78 + spread);
}

void download(QPainterPath &path, const Box &b)
{
    // The shaft runs from 0.08 down to the tip at 0.62, with the head arms rising 0.22 on each
    // side. Below it is a tray open at the top, from 0.76 to 0.94.
    line(path, b, 0.50, 0.08, 0.50, 0.62);
    line(path, b, 0.50, 0.62, 0.28, 0.40);
    line(path, b, 0.50, 0.62, 0.72, 0.40);
    polyline(path, b, {{0.04, 0.76}, {0.04, 0.94}, {0.96, 0.94}, {0.96, 0.76}});
}

void cross(QPainterPath &path, const Box &b)
{
    // The diagonals are inset 0.18 from each corner.
    const double d = 0.18;
    line(path, b, d, d, 1 - d, 1 - d);
    line(path, b, 1 - d, d, d, 1 - d);
}

void customers(QPainterPath &path, const Box &b)
{
    person(path, b, -0.04);
    line(path, b, 0.70, 0.36, 0.98, 0.36);
    line(path, b, 0.70, 0.52, 0.98, 0.52);
    // The third line ends at 0.9016, shorter than the two above it, which reach 0.98.
    line(path, b, 0.70, 0.68, 0.70 + 0.72 * 0.28, 0.68);
}

void addCustomer(QPainterPath &path, const Box &b)
{
    // A closed page outline with its top right corner cut at (0.56, 0.14) to (0.72, 0.32). The
    // fold is drawn next, then a diagonal stroke with two short lines at its upper end.
    polyline(path, b, {{0.16, 0.14}, {0.56, 0.14}, {0.72, 0.32}, {0.72, 0.88}, {0.16, 0.88}}, true);
    polyline(path, b, {{0.56, 0.14}, {0.56, 0.32}, {0.72, 0.32}});
    line(path, b, 0.38, 0.74, 0.82, 0.22);
    line(path, b, 0.82, 0.22, 0.90, 0.32);
    line(path, b, 0.82, 0.22, 0.72, 0.28);
}

void recordActive(QPainterPath &path, const Box &b)
{
    person(path, b, -0.06);
    const QPointF centre = b.at(0.80, 0.36);
    const double r = 0.22 * b.s;
    for (int i = 0; i < 8; ++i) {
        // Eight rays 45° apart. i = 0 gives −π/2, which points straight up because y grows
        // downwards.
        const double angle = i * pi / 4 - pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Each ray runs from 0.38 r to r, leaving a hole in the middle. With r = 0.22 of the side,
        // that hole has radius about 0.084.
        path.moveTo(centre + direction * (0.38 * r));
        path.lineTo(centre + direction * r);
    }
}

} // namespace

double PicLookChromeIconPainter::glyphBoxFactor(PicLookChromeIconKind kind)
{
    // For example, a 40 px disc holds an 18.4 px box by default and a 22.4 px box for compare.
    switch (kind) {
    case PicLookChromeIconKind::compare:
        return 0.56;
    case PicLookChromeIconKind::customers:
    case PicLookChromeIconKind::addCustomer:
    case PicLookChromeIconKind::recordActive:
        return 0.52;
    default:
        return 0.46;
    }
}

QString PicLookChromeIconPainter::kindName(PicLookChromeIconKind kind)
{
    switch (kind) {
    case PicLookChromeIconKind::back: return QStringLiteral("back");
    case PicLookChromeIconKind::menu: return QStringLiteral("menu");
    case PicLookChromeIconKind::previous: return QStringLiteral("previous");
    case PicLookChromeIconKind::next: return QStringLiteral("next");
    case PicLookChromeIconKind::compare: return QStringLiteral("compare");
    case PicLookChromeIconKind::layout: return QStringLiteral("layout");
    case PicLookChromeIconKind::fullscreen: return QStringLiteral("fullscreen");
    case PicLookChromeIconKind::exitFullscreen: return QStringLiteral("exitFullscreen");
    case PicLookChromeIconKind::download: return QStringLiteral("download");
    case PicLookChromeIconKind::close: return QStringLiteral("close");
    case PicLookChromeIconKind::customers: return QStringLiteral("customers");
    case PicLookChromeIconKind::addCustomer: return QStringLiteral("addCustomer");
    case PicLookChromeIconKind::recordIdle: return QStringLiteral("recordIdle");
    case PicLookChromeIconKind::recordActive: return QStringLiteral("recordActive");
    case PicLookChromeIconKind::play: return QStringLiteral("play");
    case PicLookChromeIconKind::pause: return QStringLiteral("pause");
    }
    // Reached only for a value outside the enum, which then gets an empty name.
    return {};
}

QString PicLookChromeIconPainter::spokenName(PicLookChromeIconKind kind)
{
    switch (kind) {
    case PicLookChromeIconKind::back: return QStringLiteral("返回");
    case PicLookChromeIconKind::menu: return QStringLiteral("功能菜单");
    case PicLookChromeIconKind::previous: return QStringLiteral("上一张");
    case PicLookChromeIconKind::next: return QStringLiteral("下一张");
    case PicLookChromeIconKind::compare: return QStringLiteral("对比");
    case PicLookChromeIconKind::layout: return QStringLiteral("布局设置");
    case PicLookChromeIconKind::fullscreen: return QStringLiteral("全屏");
    case PicLookChromeIconKind::exitFullscreen: return QStringLiteral("退出全屏");
    case PicLookChromeIconKind::download: return QStringLiteral("下载中心");
    case PicLookChromeIconKind::close: return QStringLiteral("关闭");
    case PicLookChromeIconKind::customers: return QStringLiteral("客资列表");
    case PicLookChromeIconKind::addCustomer: return QStringLiteral("添加客户");
    case PicLookChromeIconKind::recordIdle: return QStringLiteral("讲单");
    case PicLookChromeIconKind::recordActive: return QStringLiteral("结束讲单");
    case PicLookChromeIconKind::play: return QStringLiteral("播放");
    case PicLookChromeIconKind::pause: return QStringLiteral("暂停");
    }
    // Reached only for a value outside the enum, which then gets an empty name.
    return {};
}

QPainterPath PicLookChromeIconPainter::strokePath(double side) const
{
    QPainterPath path;
    const Box b{side};
    switch (_kind) {
    case PicLookChromeIconKind::back:
        back(path, b);
        break;
    case PicLookChromeIconKind::menu:
        for (double y : {0.22, 0.50, 0.78})
            line(path, b, 0.12, y, 0.88, y);
        break;
    case PicLookChromeIconKind::previous:
        chevron(path, b, true);
        break;
    case PicLookChromeIconKind::next:
        chevron(path, b, false);
        break;
    case PicLookChromeIconKind::compare:
        compare(path, b);
        break;
    case PicLookChromeIconKind::layout:
        layout(path, b);
        break;
    case PicLookChromeIconKind::fullscreen:
        cornerBrackets(path, b, false);
        break;
    case PicLookChromeIconKind::exitFullscreen:
        cornerBrackets(path, b, true);
        break;
    case PicLookChromeIconKind::download:
        download(path, b);
        break;
    case PicLookChromeIconKind::close:
        cross(path, b);
        break;
    case PicLookChromeIconKind::customers:
        customers(path, b);
        break;
    case PicLookChromeIconKind::addCustomer:
        addCustomer(path, b);
        break;
    case PicLookChromeIconKind::recordIdle:
        // The outer ring has radius 0.38; fillPath adds a solid dot of radius 0.14 inside it.
        circle(path, b.at(0.5, 0.5), 0.38 * side);
        break;
    case PicLookChromeIconKind::recordActive:
        recordActive(path, b);
        break;
    case PicLookChromeIconKind::play:
        // The triangle is closed, so its third side gets a round join instead of two caps.
        polyline(path, b, {{0.30, 0.18}, {0.84, 0.50}, {0.30, 0.82}}, true);
        break;
    case PicLookChromeIconKind::pause:
        line(path, b, 0.34, 0.18, 0.34, 0.82);
        line(path, b, 0.66, 0.18, 0.66, 0.82);
        break;
    }
    return path;
}

QPainterPath PicLookChromeIconPainter::fillPath(double side) const
{
    QPainterPath path;
    if (_kind == PicLookChromeIconKind::recordIdle)
        circle(path, QPointF(0.5 * side, 0.5 * side), 0.14 * side);
    return path;
}

void PicLookChromeIconPainter::paint(QPainter &painter, const QRectF &box) const
{
    // A box that is not square draws at its shorter side and sits at the top left, not centred.
    const double side = std::min(box.width(), box.height());
    // save and restore keep the caller's pen, brush and transform, which the buttons rely on when
    // they keep painting afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The width is in logical units, so the stroke stays 1.35 wide whatever the box side.
    QPen pen(Qt::white, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(strokePath(side));
    const QPainterPath dot = fillPath(side);
    if (!dot.isEmpty())
        painter.fillPath(dot, Qt::white);
    painter.restore();
}
