/*
 * Implements the nav tab: the constructor registers the widget as a checkable page tab and puts a
 * NavHoverChineseText label over its whole area, and paintEvent draws the rounded box under that
 * label. A selection change rebuilds the label with the matching text colour, while a hover change
 * is passed on to the existing label. Enter, leave and release only report through the callbacks;
 * the owning screen decides the state and calls setSelected or setHovered back.
 */
#include "features/works/artwork_nav_tab.h"

#include "features/works/art_work_layout_settings.h"
#include "widgets/nav_hover_chinese_text.h"
#include "widgets/pressable.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

ArtworkNavTab::ArtworkNavTab(Json id, const QString &name, const Style &style, bool selected, bool hovered,
                             std::function<void(const Json &)> onHover, std::function<void(const Json &)> onTap,
                             QWidget *parent)
    : QWidget(parent)
    , _id(std::move(id))
    , _name(name)
    , _style(style)
    , _selected(selected)
    , _hovered(hovered)
    , _onHover(std::move(onHover))
    , _onTap(std::move(onTap))
{
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this, QAccessible::PageTab)->setChecked(_selected);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makeLabel();
}

void ArtworkNavTab::makeLabel()
{
    // Deleting null does nothing on the first call; on later calls the old label goes, so the new
    // one takes the current colour: black on the accent fill, or the accent on black.
    delete _label;
    const QColor text = _selected ? QColor(Qt::black) : _style.accent;
    _label = new NavHoverChineseText(_name, _style.font, text, _hovered, Qt::AlignCenter, this);
    _label->setGeometry(rect());
    // The text box is inset by the padding on every side, which is the same area sizeHint reserves
    // around the name.
    _label->setTextBox(QRectF(rect()).adjusted(_style.paddingX, _style.paddingY, -_style.paddingX, -_style.paddingY));
    _label->show();
}

void ArtworkNavTab::setSelected(bool selected)
{
    // Unchanged selection returns early, so the label is not rebuilt for nothing.
    if (selected == _selected)
        return;
    _selected = selected;
    Pressable::of(this)->setChecked(selected);
    makeLabel();
    update();
}

void ArtworkNavTab::setHovered(bool hovered)
{
    if (hovered == _hovered)
        return;
    _hovered = hovered;
    _label->setHovered(hovered);
}

QSize ArtworkNavTab::sizeHint() const
{
    const double textWidth = QFontMetricsF(_style.font).horizontalAdvance(_name);
    // For example, a name 42.3 pixels wide with paddingX 14 gives ceil(70.3) = 71 wide, and height
    // 30 gives 30 tall.
    return QSize(int(std::ceil(textWidth + 2 * _style.paddingX)), int(std::round(_style.height)));
}

void ArtworkNavTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = _selected ? _style.borderSelected : _style.borderOther;
    // Inset by half the stroke, because the pen is centred on the path; a 0.7 border insets 0.35,
    // keeping the whole stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // The radius is capped at half the shorter side, so a very small box becomes a pill rather
    // than having overlapping corners.
    const double radius = std::min(_style.radius, std::min(box.width(), box.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, _selected ? _style.accent : QColor(Qt::black));
    painter.setPen(QPen(ArtWorkLayoutSettings::navTabBorderColor(_style.accent, _selected), border));
    painter.drawPath(path);
}

// Keeps the label and its padded text box in step with the new size, as makeLabel set them.
void ArtworkNavTab::resizeEvent(QResizeEvent *)
{
    _label->setGeometry(rect());
    _label->setTextBox(QRectF(rect()).adjusted(_style.paddingX, _style.paddingY, -_style.paddingX, -_style.paddingY));
}

void ArtworkNavTab::enterEvent(QEnterEvent *)
{
    if (_onHover)
        _onHover(_id);
}

void ArtworkNavTab::leaveEvent(QEvent *)
{
    // Leaving reports -1 in place of this tab's id.
    if (_onHover)
        _onHover(Json(-1));
}

void ArtworkNavTab::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts as a tap only when it lands inside the tab, so pressing and then dragging
    // off cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        // The tap may rebuild the row and delete this tab; nothing of it is touched afterwards.
        const auto onTap = _onTap;
        const Json id = _id;
        onTap(id);
    }
}
