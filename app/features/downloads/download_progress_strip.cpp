/*
 * A bar with a fixed 8 px height. setCounts stores the done fraction, and paintEvent draws it as a
 * rounded green fill over a rounded grey track.
 */
#include "features/downloads/download_progress_strip.h"

#include <QPainter>

DownloadProgressStrip::DownloadProgressStrip(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(8);
}

void DownloadProgressStrip::setCounts(int done, int total)
{
    // A total of 0 or less gives 0. For example, 3 of 4 gives 0.75, and done above total is capped
    // at 1.
    const double fraction = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    // An unchanged fraction skips the repaint.
    if (fraction == _fraction)
        return;
    _fraction = fraction;
    update();
}

void DownloadProgressStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF464646u));
    painter.drawRoundedRect(rect(), 4, 4);
    // With nothing done, only the track is drawn.
    if (_fraction <= 0)
        return;
    painter.setBrush(QColor(0xFF07C160u));
    painter.drawRoundedRect(QRectF(0, 0, width() * _fraction, height()), 4, 4);
}
