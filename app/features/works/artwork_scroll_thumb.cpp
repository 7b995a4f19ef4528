/*
 * Paints a scrollbar thumb from a QScrollBar it only reads: value and range changes schedule a
 * repaint, thumbRect maps the bar's state to pixels, and paintEvent fills that rectangle in white
 * whose alpha follows setActive.
 */
#include "features/works/artwork_scroll_thumb.h"

#include <QPainter>
#include <QScrollBar>

ArtworkScrollThumb::ArtworkScrollThumb(QScrollBar *bar, QWidget *parent) : QWidget(parent), _bar(bar)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
}

void ArtworkScrollThumb::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    update();
}

QRectF ArtworkScrollThumb::thumbRect() const
{
    const double page = _bar->pageStep();
    const double total = page + _bar->maximum() - _bar->minimum();
    // Returns empty when there is nothing to scroll or no height, which also keeps the divisions
    // below away from zero.
    if (_bar->maximum() <= _bar->minimum() || total <= 0 || height() <= 0)
        return {};
    // The length is the page's share of the content, but at least 24; for example, height 600,
    // page 600 and range 0..1800 give total 2400, length 150 and travel 450, so value 900 puts the
    // top at 225.
    const double length = std::max(24.0, height() * page / total);
    const double travel = height() - length;
    const double top = travel * (_bar->value() - _bar->minimum()) / double(_bar->maximum() - _bar->minimum());
    return QRectF(width() - kThickness, top, kThickness, length);
}

void ArtworkScrollThumb::paintEvent(QPaintEvent *)
{
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, _active ? 128 : 51));
    painter.drawRoundedRect(thumb, kThickness / 2.0, kThickness / 2.0);
}
