/*
 * A fixed square of ceil(18.4) = 19 pixels that draws a chevron through its painter value and lets
 * mouse events pass through to the parent button. setPainter compares the old and new painters to
 * skip repaints that would change nothing.
 */
#include "features/works/artwork_nav_scroll_arrow_icon.h"

#include <QPainter>
#include <cmath>

ArtworkNavScrollArrowIcon::ArtworkNavScrollArrowIcon(bool pointsLeft, const QColor &color, QWidget *parent)
    : QWidget(parent), _painter(pointsLeft, color)
{
    const int side = int(std::ceil(kSide));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ArtworkNavScrollArrowIcon::setPainter(const ArtworkNavScrollArrowPainter &painter)
{
    const bool repaint = painter.shouldRepaint(_painter);
    _painter = painter;
    if (repaint)
        update();
}

QSize ArtworkNavScrollArrowIcon::sizeHint() const
{
    const int side = int(std::ceil(kSide));
    return QSize(side, side);
}

void ArtworkNavScrollArrowIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The chevron sits in the 18.4 square centred in the whole-pixel box.
    const double inset = (width() - kSide) / 2.0;
    painter.translate(inset, (height() - kSide) / 2.0);
    _painter.paint(painter, QSizeF(kSide, kSide));
}
