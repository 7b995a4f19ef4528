#include "widgets/loading_spinner.h"

#include <QPainter>

#include <cmath>

LoadingSpinner::LoadingSpinner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoadingSpinner"));
    setAccessibleName(QStringLiteral("加载中"));
    _turn.setInterval(50);
    connect(&_turn, &QTimer::timeout, this, [this] {
        _angle = (_angle + _step) % 360;
        // Only the ring changes: the spinner fills a whole list's area, and repainting all of it
        // twenty times a second would keep the UI thread busy while the list loads.
        update(ringArea());
    });
}

void LoadingSpinner::setPace(int intervalMs, int stepDegrees)
{
    _turn.setInterval(intervalMs);
    _step = stepDegrees;
}

void LoadingSpinner::setRing(double side, double stroke, const QColor &color)
{
    _side = side;
    _stroke = stroke;
    _color = color;
    update();
}

void LoadingSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _turn.start();
}

void LoadingSpinner::hideEvent(QHideEvent *event)
{
    _turn.stop();
    QWidget::hideEvent(event);
}

QRectF LoadingSpinner::circle() const
{
    return QRectF((width() - _side) / 2.0, (height() - _side) / 2.0, _side, _side);
}

QRect LoadingSpinner::ringArea() const
{
    // The stroke reaches half its width beyond the circle; antialiasing one pixel more.
    const int margin = int(std::ceil(_stroke / 2)) + 2;
    return circle().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

void LoadingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(circle(), -_angle * 16, 270 * 16);
}
