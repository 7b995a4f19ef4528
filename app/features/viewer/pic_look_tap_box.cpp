/*
 * Turns a left press followed by a left release inside the widget's rectangle into one onTap call.
 * With swallowsWheel set, it accepts touch, gesture and wheel events itself, so they never pass to
 * the widgets behind it. Without it, the wheel is ignored and goes on to the parent.
 */
#include "features/viewer/pic_look_tap_box.h"

#include <QMouseEvent>
#include <QWheelEvent>

PicLookTapBox::PicLookTapBox(std::function<void()> onTap, bool swallowsWheel, QWidget *parent)
    : QWidget(parent), _onTap(std::move(onTap)), _swallowsWheel(swallowsWheel)
{
    // Touch events must be turned on for event() below to receive and swallow them.
    if (swallowsWheel)
        setAttribute(Qt::WA_AcceptTouchEvents);
}

bool PicLookTapBox::event(QEvent *event)
{
    if (_swallowsWheel) {
        switch (event->type()) {
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void PicLookTapBox::mousePressEvent(QMouseEvent *event)
{
    // A press of any other button clears the pending tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PicLookTapBox::mouseMoveEvent(QMouseEvent *event) { event->accept(); }

void PicLookTapBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click counts as another tap, as a second press would.
    mousePressEvent(event);
}

void PicLookTapBox::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the box, such as after dragging off it, does not count as a tap.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap && _onTap)
        _onTap();
}

void PicLookTapBox::wheelEvent(QWheelEvent *event)
{
    // Ignoring the event lets Qt pass the wheel on to the parent wall.
    if (_swallowsWheel)
        event->accept();
    else
        event->ignore();
}
