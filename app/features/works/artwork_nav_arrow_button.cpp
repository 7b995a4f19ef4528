/*
 * A fixed-width button as high as its row that paints nothing itself and carries a child chevron
 * icon. placeIcon runs on every resize, and setColor only swaps the icon's painter.
 */
#include "features/works/artwork_nav_arrow_button.h"

#include "features/works/artwork_nav_scroll_arrow_icon.h"

ArtworkNavArrowButton::ArtworkNavArrowButton(bool pointsLeft, const QColor &color, int rowHeight, QWidget *parent)
    : QAbstractButton(parent), _pointsLeft(pointsLeft), _icon(new ArtworkNavScrollArrowIcon(pointsLeft, color, this))
{
    setAccessibleName(pointsLeft ? QStringLiteral("向左滚动") : QStringLiteral("向右滚动"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kWidth, rowHeight);
}

void ArtworkNavArrowButton::setColor(const QColor &color)
{
    _icon->setPainter(ArtworkNavScrollArrowPainter(_pointsLeft, color));
}

void ArtworkNavArrowButton::setRowHeight(int rowHeight)
{
    setFixedSize(kWidth, rowHeight);
}

// Left empty so the child icon is the button's whole look.
void ArtworkNavArrowButton::paintEvent(QPaintEvent *) {}

void ArtworkNavArrowButton::resizeEvent(QResizeEvent *) { placeIcon(); }

void ArtworkNavArrowButton::placeIcon()
{
    // Example: a 44-pixel row gives an area of 30, so the 19-pixel icon's top is (30 - 19) / 2 =
    // 5; a 36-pixel row uses all 36, putting the top at 8.
    const int area = height() > 36 ? 30 : height();
    _icon->move((width() - _icon->width()) / 2, (area - _icon->height()) / 2);
}
