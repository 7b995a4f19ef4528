/*
 * A plain strip widget: its layout holds the one child inside 12 px side and 10 px top and bottom
 * margins, and paintEvent draws a dark line along its top and bottom edges.
 */
#include "features/downloads/download_pane_header.h"

#include <QHBoxLayout>
#include <QPainter>

DownloadPaneHeader::DownloadPaneHeader(QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(child);
}

void DownloadPaneHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor(0xFF2A2A2Au));
    painter.drawLine(0, 0, width(), 0);
    // height() - 1 keeps the bottom line inside the widget's area.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
