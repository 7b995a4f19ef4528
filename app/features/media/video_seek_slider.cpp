/*
 * Paints the seek track and thumb, and turns left-button presses, moves and releases into slider
 * positions. A press sets the slider down and jumps it to the pointer's value, moves follow only
 * while it is down, and a left release ends the drag. trackLeft and trackWidth inset the track by
 * the halo radius on each side, so the halo at either end stays inside the widget.
 */
#include "features/media/video_seek_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const QColor kPlayed = QColor::fromRgba(0xFFF5F0E6);
const QColor kRest = QColor(255, 255, 255, qRound(255 * 0.22));
} // namespace

VideoSeekSlider::VideoSeekSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("videoSeekSlider"));
    setAccessibleName(QStringLiteral("播放进度"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

int VideoSeekSlider::valueAt(double x) const
{
    // Maps x linearly over the track and clamps it to the ends. With width 224 the track runs from
    // 12 over 200 px, so x = 112 gives t = 0.5 and, for a range of 0…1000, value 500; any x left
    // of 12 gives the minimum.
    const double t = qBound(0.0, (x - trackLeft()) / trackWidth(), 1.0);
    return minimum() + int(std::lround(t * (maximum() - minimum())));
}

void VideoSeekSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const double span = maximum() - minimum();
    // An empty range puts the thumb at the track's left end instead of dividing by zero.
    const double t = span > 0 ? double(value() - minimum()) / span : 0.0;
    const double x = trackLeft() + t * trackWidth();
    const QRectF track(trackLeft(), cy - kTrackHeight / 2, trackWidth(), kTrackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(kRest);
    p.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
    p.setBrush(kPlayed);
    p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), kTrackHeight), kTrackHeight / 2, kTrackHeight / 2);
    if (isSliderDown()) {
        p.setBrush(QColor(245, 240, 230, 40));
        p.drawEllipse(QPointF(x, cy), kOverlayRadius, kOverlayRadius);
    }
    // A soft shadow under the thumb stands for its elevation, deeper while pressed.
    const double elevation = isSliderDown() ? 6 : 1;
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QPointF(x, cy + elevation / 3), kThumbRadius + elevation / 4, kThumbRadius + elevation / 4);
    p.setBrush(kPlayed);
    p.drawEllipse(QPointF(x, cy), kThumbRadius, kThumbRadius);
}

void VideoSeekSlider::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are swallowed without moving the thumb.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    setSliderDown(true);
    // The thumb jumps to the press point, so a click on the track acts as a one-point drag.
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void VideoSeekSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (isSliderDown())
        setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void VideoSeekSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isSliderDown())
        setSliderDown(false);
    event->accept();
}
