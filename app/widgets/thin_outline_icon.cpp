/*
 * Draws four line icons as QPainterPaths scaled to the widget's current size. Each path builder
 * places its points as fractions of the area's width and height, and uses separate subpaths for
 * strokes that must not join. The widget is a fixed square and lets mouse events through. It
 * paints only a stroke with round caps and no fill; joins are round except for the cross, which
 * uses miter joins.
 */
#include "widgets/thin_outline_icon.h"

#include <QPainter>
#include <cmath>
#include <numbers>

namespace {

QPainterPath gear(double w, double h)
{
    const double s = std::min(w, h);
    const QPointF c(w / 2, h / 2);
    QPainterPath path;
    // The hub is its own closed subpath, stroked as a circle of radius 0.26 s inside the toothed
    // outline.
    path.addEllipse(c, 0.26 * s, 0.26 * s);
    const double rim = 0.40 * s;
    const double tooth = rim + 0.11 * s;
    // Directions in sixths of a turn, clockwise from straight up.
    const auto at = [&c](double sixths, double radius) {
        // Subtracting a quarter turn puts 0 straight up, and since y grows downward, larger values
        // turn clockwise. On a 24 px square the centre is (12, 12) and the rim 9.6, so at(0, rim)
        // is (12, 2.4).
        const double a = sixths / 6 * 2 * std::numbers::pi - std::numbers::pi / 2;
        return c + QPointF(std::cos(a), std::sin(a)) * radius;
    };
    path.moveTo(at(0, rim));
    // Each of the six teeth rises from the rim to tips at 0.32 and 0.68 of its sixth on radius
    // 0.51 s. It then drops back to the rim at the end of its sixth, where the next tooth begins.
    for (int k = 0; k < 6; ++k) {
        path.lineTo(at(k + 0.32, tooth));
        path.lineTo(at(k + 0.68, tooth));
        path.lineTo(at(k + 1, rim));
    }
    path.closeSubpath();
    return path;
}

QPainterPath door(double w, double h)
{
    QPainterPath path;
    // A bracket open to the right, then an arrow whose shaft and two head strokes meet at (0.82 w,
    // 0.5 h). Each moveTo starts a new stroke, so the parts are not joined.
    path.moveTo(0.42 * w, 0.18 * h);
    path.lineTo(0.18 * w, 0.18 * h);
    path.lineTo(0.18 * w, 0.82 * h);
    path.lineTo(0.42 * w, 0.82 * h);
    path.moveTo(0.36 * w, 0.5 * h);
    path.lineTo(0.82 * w, 0.5 * h);
    path.moveTo(0.66 * w, 0.34 * h);
    path.lineTo(0.82 * w, 0.5 * h);
    path.moveTo(0.66 * w, 0.66 * h);
    path.lineTo(0.82 * w, 0.5 * h);
    return path;
}

QPainterPath cross(double w, double h)
{
    // The inset comes from the shorter side: 20 px gives 4.4, so the diagonals run from (4.4, 4.4)
    // to (15.6, 15.6).
    const double d = 0.22 * std::min(w, h);
    QPainterPath path;
    path.moveTo(d, d);
    path.lineTo(w - d, h - d);
    path.moveTo(w - d, d);
    path.lineTo(d, h - d);
    return path;
}

QPainterPath bin(double w, double h)
{
    QPainterPath path;
    path.moveTo(0.4 * w, 0.22 * h);
    // The handle is a quadratic curve whose control point at 0.08 h lifts its middle to 0.15 h.
    path.quadTo(0.5 * w, 0.08 * h, 0.6 * w, 0.22 * h);
    path.moveTo(0.22 * w, 0.28 * h);
    path.lineTo(0.78 * w, 0.28 * h);
    // The body: small radius at the top corners, a larger one at the bottom.
    const double left = 0.28 * w, right = 0.72 * w, top = 0.36 * h, bottom = 0.88 * h;
    const double rt = 0.06 * w, rb = 0.12 * w;
    // The body runs clockwise from its top edge. Each arcTo uses a square of twice the corner
    // radius, for example 1.44 and 2.88 on a 24 px icon.
    path.moveTo(left + rt, top);
    path.lineTo(right - rt, top);
    path.arcTo(QRectF(right - 2 * rt, top, 2 * rt, 2 * rt), 90, -90);
    path.lineTo(right, bottom - rb);
    path.arcTo(QRectF(right - 2 * rb, bottom - 2 * rb, 2 * rb, 2 * rb), 0, -90);
    path.lineTo(left + rb, bottom);
    path.arcTo(QRectF(left, bottom - 2 * rb, 2 * rb, 2 * rb), -90, -90);
    path.lineTo(left, top + rt);
    path.arcTo(QRectF(left, top, 2 * rt, 2 * rt), 180, -90);
    path.closeSubpath();
    path.moveTo(0.38 * w, 0.58 * h);
    path.lineTo(0.38 * w, 0.76 * h);
    return path;
}

} // namespace

ThinOutlineIcon::ThinOutlineIcon(ThinOutlineIconKind kind, double size, QColor color, double strokeWidth,
                                 QWidget *parent)
    : QWidget(parent)
    , _kind(kind)
    , _color(color)
    , _strokeWidth(strokeWidth)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setIconSize(size);
}

void ThinOutlineIcon::setIconSize(double size)
{
    // The size is rounded to whole pixels, so 17.5 gives an 18 × 18 widget.
    setFixedSize(qRound(size), qRound(size));
}

void ThinOutlineIcon::setStyle(QColor color, double strokeWidth)
{
    // The comparison is exact, so any change in either value repaints.
    if (color == _color && strokeWidth == _strokeWidth)
        return;
    _color = color;
    _strokeWidth = strokeWidth;
    update();
}

QString ThinOutlineIcon::kindText(ThinOutlineIconKind kind)
{
    switch (kind) {
    case ThinOutlineIconKind::settings: return QStringLiteral("ThinOutlineIconKind.settings");
    case ThinOutlineIconKind::logout: return QStringLiteral("ThinOutlineIconKind.logout");
    case ThinOutlineIconKind::close: return QStringLiteral("ThinOutlineIconKind.close");
    case ThinOutlineIconKind::trash: return QStringLiteral("ThinOutlineIconKind.trash");
    }
    // A value outside the four kinds gives an empty string here, and path likewise gives an empty
    // path.
    return {};
}

QPainterPath ThinOutlineIcon::path(ThinOutlineIconKind kind, QSizeF area)
{
    const double w = area.width(), h = area.height();
    switch (kind) {
    case ThinOutlineIconKind::settings: return gear(w, h);
    case ThinOutlineIconKind::logout: return door(w, h);
    case ThinOutlineIconKind::close: return cross(w, h);
    case ThinOutlineIconKind::trash: return bin(w, h);
    }
    return {};
}

void ThinOutlineIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the cross uses miter joins.
    const Qt::PenJoinStyle join = _kind == ThinOutlineIconKind::close ? Qt::MiterJoin : Qt::RoundJoin;
    painter.setPen(QPen(_color, _strokeWidth, Qt::SolidLine, Qt::RoundCap, join));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(_kind, QSizeF(size())));
}
