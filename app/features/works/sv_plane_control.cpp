/*
 * A saturation/value picking plane for the accent picker, drawn by SvPlanePainter for the current
 * hue with a round marker at the picked point. Mouse presses, drags and arrow keys all go through
 * pick, which clamps the point, refreshes the accessible description and emits picked. setSv moves
 * the point silently, so the owner can show a colour without an echo. A shared accessibility
 * factory, installed once, presents every plane as a slider.
 */
#include "features/works/sv_plane_control.h"

#include "features/works/sv_plane_painter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kMarkerRadius = 7;

// A two-way plane has no role of its own: it is offered as a slider, and its description
// carries both values, as a screen reader speaks them.
QAccessibleInterface *planeFactory(const QString &className, QObject *object)
{
    // Returns nullptr for every other class, so Qt falls back to its other factories for those
    // widgets.
    if (className != QLatin1String("SvPlaneControl") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Slider);
}

// Rounds to the nearest whole percent, e.g. 0.256 gives 26.
int percent(double fraction) { return int(std::lround(fraction * 100)); }

} // namespace

SvPlaneControl::SvPlaneControl(QWidget *parent)
    : QWidget(parent)
{
    // A function-local static runs the lambda once per process, on the first plane built, so the
    // factory is never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(planeFactory);
        return true;
    }();
    Q_UNUSED(installed)
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    describe();
}

void SvPlaneControl::setHue(double hue)
{
    _hue = hue;
    update();
}

void SvPlaneControl::setSv(double saturation, double value)
{
    // Only saturation and value are described, so setHue changes the picture but not the
    // description.
    _saturation = std::clamp(saturation, 0.0, 1.0);
    _value = std::clamp(value, 0.0, 1.0);
    describe();
    update();
}

void SvPlaneControl::pickAt(QPointF position)
{
    // Saturation grows to the right and value grows upwards. On a 240×180 plane, (60, 45) gives
    // saturation 0.25 and value 0.75. Points outside are clamped by setSv, and max(1, …) keeps a
    // zero-sized widget from dividing by zero.
    pick(position.x() / std::max(1, width()), 1.0 - position.y() / std::max(1, height()));
}

void SvPlaneControl::pick(double saturation, double value)
{
    setSv(saturation, value);
    Q_EMIT picked(_saturation, _value);
}

void SvPlaneControl::describe()
{
    setAccessibleDescription(QStringLiteral("饱和度 %1%，明度 %2%").arg(percent(_saturation)).arg(percent(_value)));
}

void SvPlaneControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SvPlanePainter(_hue).paint(painter, size());
    painter.setRenderHint(QPainter::Antialiasing);
    // The marker centre is kept one radius inside the edges, so it is drawn whole: saturation 0
    // puts it at x = 7, and saturation 1 on a 240-wide plane puts it at 233.
    const double x = std::clamp(_saturation * width(), kMarkerRadius, width() - kMarkerRadius);
    const double y = std::clamp((1.0 - _value) * height(), kMarkerRadius, height() - kMarkerRadius);
    painter.setPen(QPen(Qt::white, 2));
    // fromHsvF takes the hue as a fraction of a turn, so degrees are divided by 360.
    painter.setBrush(QColor::fromHsvF(float(std::fmod(_hue, 360.0) / 360.0), float(_saturation), float(_value)));
    painter.drawEllipse(QPointF(x, y), kMarkerRadius, kMarkerRadius);
    if (hasFocus()) {
        // The keyboard's place: a dark edge inside a white one, seen on every colour of the plane.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
        painter.drawEllipse(QPointF(x, y), kMarkerRadius + 2, kMarkerRadius + 2);
        painter.setPen(QPen(Qt::white, 2));
        // Inset by 1 px so the 2 px pen of the focus frame stays inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void SvPlaneControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pickAt(event->position());
}

void SvPlaneControl::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        pickAt(event->position());
}

void SvPlaneControl::keyPressEvent(QKeyEvent *event)
{
    // Out-of-range steps are clamped by setSv, so Shift+Left at saturation 0.05 lands on 0. picked
    // is still emitted even when the value did not change.
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? kLargeStep : kStep;
    switch (event->key()) {
    case Qt::Key_Left: pick(_saturation - step, _value); break;
    case Qt::Key_Right: pick(_saturation + step, _value); break;
    case Qt::Key_Up: pick(_saturation, _value + step); break;
    case Qt::Key_Down: pick(_saturation, _value - step); break;
    // Other keys go to the base handler, which leaves them for the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void SvPlaneControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repaints so the focus ring drawn in paintEvent appears.
    update();
}

void SvPlaneControl::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Repaints so the focus ring is removed.
    update();
}
