/*
 * The view's ImageView child fills it and ignores the mouse, so all input reaches the view itself.
 * zoomAbout and panBy build a new transformation from the controller's current value, clamp it and
 * write it back. The controller's valueChanged then updates the content and is re-emitted as
 * transformChanged, so changes made by any other holder of the controller show here too. Press,
 * move and release use a drag threshold to tell a pan from a tap. Wheel, native zoom and pinch
 * input all become a factor for zoomAbout.
 */
#include "widgets/pic_look_zoomable_view.h"

#include "widgets/pic_look_image_zoom.h"
#include "widgets/image_view.h"

#include <QApplication>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

PicLookZoomableView::PicLookZoomableView(PicLookTransformController *controller, QWidget *parent)
    : QWidget(parent), _controller(controller ? controller : new PicLookTransformController(this)),
      _content(new ImageView(this))
{
    setObjectName(QStringLiteral("picLookZoomableView"));
    _content->setObjectName(QStringLiteral("picLookZoomContent"));
    _content->setAttribute(Qt::WA_TransparentForMouseEvents);
    _content->setClipped(false);
    // valueChanged reports only later changes, so the content starts from the current value here.
    _content->setContentTransform(_controller->value());
    grabGesture(Qt::PinchGesture);
    connect(_controller, &PicLookTransformController::valueChanged, this, [this](const QTransform &value) {
        _content->setContentTransform(value);
        Q_EMIT transformChanged(value);
    });
}

void PicLookZoomableView::setClipped(bool clipped)
{
    _content->setClipped(clipped);
}

double PicLookZoomableView::scale() const
{
    return _controller ? PicLookImageZoom::maxScaleOnAxis(_controller->value()) : 1.0;
}

QTransform PicLookZoomableView::transform() const
{
    return _controller ? _controller->value() : QTransform();
}

void PicLookZoomableView::resetTransform()
{
    if (_controller)
        _controller->setValue(QTransform());
}

void PicLookZoomableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _content->setGeometry(rect());
}

QTransform PicLookZoomableView::clamped(const QTransform &t) const
{
    const double s = PicLookImageZoom::maxScaleOnAxis(t);
    auto axis = [s](double offset, double extent) {
        // With width 400 at scale 2, spare is −400 and the offset stays within [−400, 0], so the
        // content covers the view. At scale 0.5, spare is 200 and the offset stays within [0,
        // 200].
        const double spare = extent - s * extent; // below 0 when the content is larger
        return std::clamp(offset, std::min(spare, 0.0), std::max(spare, 0.0));
    };
    const double dx = axis(t.dx(), width()) - t.dx();
    const double dy = axis(t.dy(), height()) - t.dy();
    // The correction is applied after t, so it shifts the result in view coordinates.
    return t * QTransform::fromTranslate(dx, dy);
}

void PicLookZoomableView::zoomAbout(QPointF focal, double factor)
{
    if (!_controller || !(factor > 0) || !std::isfinite(factor))
        return;
    const QTransform current = _controller->value();
    const double s = PicLookImageZoom::maxScaleOnAxis(current);
    if (!(s > 0))
        return;
    // At s = 14 with factor 1.2 the target is capped at 15, so k ≈ 1.071.
    const double target = std::clamp(s * factor, PicLookImageZoom::minScale, PicLookImageZoom::maxScale);
    const double k = target / s;
    // At a scale limit k is 1, and returning here avoids writing back an unchanged value.
    if (std::abs(k - 1) < 1e-6)
        return;
    // Moving the focal point to the origin, scaling and moving it back keeps the point under the
    // pointer still, before clamping.
    const QTransform next = current * QTransform::fromTranslate(-focal.x(), -focal.y()) * QTransform::fromScale(k, k)
                            * QTransform::fromTranslate(focal.x(), focal.y());
    _controller->setValue(clamped(next));
}

void PicLookZoomableView::panBy(QPointF delta)
{
    if (!_controller || delta.isNull())
        return;
    _controller->setValue(clamped(_controller->value() * QTransform::fromTranslate(delta.x(), delta.y())));
}

void PicLookZoomableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _dragging = false;
    _pressAt = _lastDragAt = event->position();
    event->accept();
}

void PicLookZoomableView::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed)
        return;
    const QPointF at = event->position();
    // A drag begins only once the pointer has moved the platform's drag distance from the press,
    // so small jitter still counts as a tap.
    if (!_dragging && (at - _pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    _dragging = true;
    // _lastDragAt starts at the press point, so the first pan step covers the whole distance past
    // the threshold.
    panBy(at - _lastDragAt);
    _lastDragAt = at;
}

void PicLookZoomableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    _pressed = false;
    if (!_dragging)
        Q_EMIT tapped(event->position());
    _dragging = false;
}

void PicLookZoomableView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // Scroll deltas point the way the content would scroll: the wheel turned forward is below 0.
    QPointF delta;
    double factor = 1.0;
    // Pixel deltas win when present. pixelDelta y = +20 gives delta.y = −20 and factor exp(20 /
    // 200) ≈ 1.105, a zoom in.
    if (!event->pixelDelta().isNull()) {
        delta = -QPointF(event->pixelDelta());
        factor = std::exp(-delta.y() / kPixelScrollDivisor);
    } else {
        delta = -QPointF(event->angleDelta()) / 8.0;
        // One forward notch is an angleDelta of 120, giving factor exp(0.2) ≈ 1.221; delta is in
        // degrees, so −15.
        factor = std::exp(event->angleDelta().y() / 120.0 * kWheelNotchLog);
    }
    Q_EMIT scrollSignal(delta);
    // A purely horizontal scroll is announced but does not zoom.
    if (delta.y() != 0)
        zoomAbout(event->position(), factor);
}

bool PicLookZoomableView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The native zoom value is a relative change, so 1 + value is the step factor.
            zoomAbout(gesture->position(), 1.0 + gesture->value());
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomAbout(mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
            // The pinch is consumed even when its scale did not change, so no other handler acts
            // on it.
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}
