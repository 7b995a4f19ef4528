/*
 * Draws a round-capped 270-degree arc centred in the widget and advances it 30 degrees every 50
 * ms. The timer starts on each show event and stops on each hide event, so the arc stands still
 * while hidden.
 */
#include "screens/downLoad/download_spinner.h"

#include <QPainter>

DownloadSpinner::DownloadSpinner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DownloadSpinner"));
    setAccessibleName(QStringLiteral("加载中"));
    _turn.setInterval(50);
    connect(&_turn, &QTimer::timeout, this, [this] {
        // Twelve 30-degree steps wrap the angle back to 0, so one full turn takes 600 ms.
        _angle = (_angle + 30) % 360;
        update();
    });
}

void DownloadSpinner::setRing(int side, double stroke, const QColor &color)
{
    _side = side;
    _stroke = stroke;
    _color = color;
    update();
}

void DownloadSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _turn.start();
}

void DownloadSpinner::hideEvent(QHideEvent *event)
{
    _turn.stop();
    QWidget::hideEvent(event);
}

void DownloadSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const int side = _side;
    // A square of side _side is centred in the widget; a side larger than the widget gives
    // negative offsets, and the arc is clipped.
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // Qt arc angles are in sixteenths of a degree, and negating the angle turns the arc clockwise.
    // For example, angle 90 starts the arc at -1440 and it sweeps 4320.
    painter.drawArc(circle, -_angle * 16, 270 * 16);
}
