/*
 * Clears background auto-fill on a scroll area's viewport and, when present, its widget.
 */
#include "widgets/see_through_scroll.h"

#include <QScrollArea>

void SeeThroughScroll::clearFills(QScrollArea *scroll)
{
    scroll->viewport()->setAutoFillBackground(false);
    if (scroll->widget())
        scroll->widget()->setAutoFillBackground(false);
}
