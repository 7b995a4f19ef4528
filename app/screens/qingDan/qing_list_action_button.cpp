/*
 * A fixed-size square widget that draws one action icon through its icon painter and calls the tap
 * callback when a left-button click is released inside it. The icon kind sets the object name, the
 * accessible name and the side length. setColor builds a painter with the same kind and only swaps
 * it in, and repaints, when the new painter reports that it needs a repaint.
 */
#include "screens/qingDan/qing_list_action_button.h"

#include <QMouseEvent>
#include <QPainter>

QingListActionButton::QingListActionButton(QingListActionIconKind kind, std::function<void()> onTap, QColor color,
                                           QWidget *parent)
    : QWidget(parent), _painter(kind, color), _onTap(std::move(onTap))
{
    const bool remove = kind == QingListActionIconKind::Delete;
    setObjectName(remove ? QStringLiteral("qingListDelete") : QStringLiteral("qingListQrcode"));
    setAccessibleName(remove ? QStringLiteral("删除") : QStringLiteral("二维码"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sideOf(kind), sideOf(kind));
}

void QingListActionButton::setColor(const QColor &color)
{
    const QingListActionIconPainter next(_painter.kind(), color);
    if (!next.shouldRepaint(_painter))
        return;
    _painter = next;
    update();
}

QSize QingListActionButton::sizeHint() const { return {sideOf(kind()), sideOf(kind())}; }

void QingListActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    _painter.paint(painter, size());
}

// Accepting the press keeps it from reaching the parent, so the matching release comes back to
// this widget.
void QingListActionButton::mousePressEvent(QMouseEvent *event) { event->accept(); }

void QingListActionButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release outside the rect cancels the tap, so dragging off the button does nothing; an
    // empty callback is skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}
