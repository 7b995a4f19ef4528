/*
 * Passes the widget's pointer enter and leave events to the callback and shows a pointing-hand
 * cursor over it.
 */
#include "widgets/hover_region.h"

HoverRegion::HoverRegion(std::function<void(bool)> onHover, QWidget *parent)
    : QWidget(parent)
    , _onHover(std::move(onHover))
{
    setCursor(Qt::PointingHandCursor);
}

void HoverRegion::enterEvent(QEnterEvent *) { _onHover(true); }

void HoverRegion::leaveEvent(QEvent *) { _onHover(false); }
