/*
 * Paints a cell in a flat colour with its name centred on it. The colour switches to the hover
 * shade between enter and leave, and each switch is also reported through onHover. A left-button
 * release inside the cell runs onTap.
 */
#include "features/home/home_sub_menu_cell.h"
#include "widgets/pressable.h"

#include <QMouseEvent>
#include <QPainter>

HomeSubMenuCell::HomeSubMenuCell(const QString &text, const QFont &font, Colors colors, std::function<void(bool)> onHover,
                                 std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _font(font)
    , _colors(std::move(colors))
    , _onHover(std::move(onHover))
    , _onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    Pressable::attach(this);
}

void HomeSubMenuCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), _hovered ? _colors.hover : _colors.normal);
    painter.setFont(_font);
    painter.setPen(_colors.text);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, _text);
}

void HomeSubMenuCell::enterEvent(QEnterEvent *)
{
    _hovered = true;
    update();
    if (_onHover)
        _onHover(true);
}

void HomeSubMenuCell::leaveEvent(QEvent *)
{
    _hovered = false;
    update();
    if (_onHover)
        _onHover(false);
}

// Accepting the press makes this cell the mouse grabber, so the matching release is delivered here
// rather than to a parent.
void HomeSubMenuCell::mousePressEvent(QMouseEvent *event) { event->accept(); }

void HomeSubMenuCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that lands outside the cell cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !_onTap)
        return;
    // The tap may end this cell's menu; run a copy.
    const auto onTap = _onTap;
    onTap();
}
