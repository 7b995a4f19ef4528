/*
 * Holds an _ActionIconPainter in a fixed-size widget that ignores the mouse. setKind rebuilds the
 * painter with the stored colour and stroke width and repaints only when shouldRepaint reports a
 * change; paintEvent hands the widget's size to the painter.
 */
#include "features/downloads/download_center_action_icon.h"

#include <QPainter>

DownloadCenterActionIcon::DownloadCenterActionIcon(DownloadCenterActionIconKind kind, int size, QColor colour,
                                                   double strokeWidth, QWidget *parent)
    : QWidget(parent), _painter(kind, colour, strokeWidth), _colour(colour), _strokeWidth(strokeWidth)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DownloadCenterActionIcon::setKind(DownloadCenterActionIconKind kind)
{
    const _ActionIconPainter next(kind, _colour, _strokeWidth);
    const bool repaint = next.shouldRepaint(_painter);
    _painter = next;
    if (repaint)
        update();
}

void DownloadCenterActionIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    _painter.paint(painter, size());
}
