#include "widgets/download_spinner.h"

#include <QPainter>

#include <cmath>

DownloadSpinner::DownloadSpinner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DownloadSpinner"));
    setAccessibleName(QStringLiteral("加载中"));
    _turn.setInterval(50);
    connect(&_turn, &QTimer::timeout, this, [this] {
        _angle = (_angle + 30) % 360;
        // Only the ring changes: the spinner fills a whole list's area, and repainting all of it
        // twenty times a second would keep the UI thread busy while the list loads.
        update(ringArea());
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

QRectF DownloadSpinner::circle() const
{
    return QRectF((width() - _side) / 2.0, (height() - _side) / 2.0, _side, _side);
}

QRect DownloadSpinner::ringArea() const
{
    // The stroke reaches half its width beyond the circle; antialiasing one pixel more.
    const int margin = int(std::ceil(_stroke / 2)) + 2;
    return circle().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

void DownloadSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(circle(), -_angle * 16, 270 * 16);
}
