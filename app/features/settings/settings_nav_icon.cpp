/*
 * Shows a SettingsNavIconPainter in a fixed square widget. setColor swaps in a new painter and
 * repaints only when shouldRepaint reports a change, and paintEvent passes the widget's size to
 * the painter.
 */
#include "features/settings/settings_nav_icon.h"

#include <QPainter>

SettingsNavIcon::SettingsNavIcon(SettingsNavIconKind kind, QColor color, int size, QWidget *parent)
    : QWidget(parent), _painter(kind, color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void SettingsNavIcon::setColor(const QColor &color)
{
    const SettingsNavIconPainter next(_painter.kind(), color);
    if (!next.shouldRepaint(_painter))
        return;
    _painter = next;
    update();
}

void SettingsNavIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    _painter.paint(painter, size());
}
