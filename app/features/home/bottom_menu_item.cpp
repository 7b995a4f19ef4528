/*
 * A home menu bar item that sizes itself from its size band times the navigation font scale. A
 * NavHoverChineseText child draws the name, and paintEvent draws the English label in capitals
 * below it. The widget is headroom pixels taller than its content, and only contentRect reacts to
 * hover and presses. setHovered drives the child's hover look, the cursor and the enter or exit
 * callback once per change. The press callback runs on the mouse press, or through the action
 * given to Pressable, with no wait for a release.
 */
#include "features/home/bottom_menu_item.h"

#include "features/home/home_menu_font.h"
#include "widgets/nav_hover_chinese_text.h"
#include "provider/nav_font_settings.h"
#include "widgets/pressable.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

BottomMenuItem::BottomMenuItem(const MenuEntry &entry, const MenuSizeEntry &band, std::function<void()> onEnter,
                               std::function<void()> onExit, std::function<void()> onPress, const QColor &textColor,
                               const QString &fontType, double headroom, QWidget *parent)
    : QWidget(parent)
    , _entry(entry)
    , _band(band)
    , _onEnter(std::move(onEnter))
    , _onExit(std::move(onExit))
    , _onPress(std::move(onPress))
    , _textColor(textColor)
    , _fontType(fontType)
    , _headroom(headroom)
{
    // _scaled is taken once from the scale at construction, while cnFontSize and enFontSize read
    // the current scale on every call.
    _scaled = _band.scaledLayout(scale());
    setObjectName(QStringLiteral("bottomMenuItem"));
    setAccessibleName(entry.name);
    Pressable::attach(this, QAccessible::Button, [this] {
        if (_onPress) {
            // A copy of the callback is called, so the running function does not depend on
            // _onPress staying unchanged during the call.
            const auto onPress = _onPress;
            onPress();
        }
    });
    setMouseTracking(true);
    // For example, a Chinese size of 16, a gap of 4, an English size of 10 and a headroom of 6
    // give a height of 36 px.
    const double contentHeight = cnFontSize() + _scaled.labelGap + enFontSize();
    setFixedSize(int(std::lround(_scaled.itemWidth)), int(std::lround(_headroom + contentHeight)));

    _chinese = new NavHoverChineseText(entry.name,
                                       HomeMenuFont::of(fontType, cnFontSize(), NavFontSettings::listenable().value().weight),
                                       textColor, false, Qt::AlignBottom | Qt::AlignHCenter, this);
    _chinese->setGeometry(rect());
    // The child covers the whole widget, but its text box starts below the headroom and is one
    // Chinese font size tall, so the grown name can reach up into the headroom.
    _chinese->setTextBox(QRectF(0, _headroom, width(), cnFontSize()));
}

double BottomMenuItem::scale() const
{
    const double s = NavFontSettings::listenable().value().sizeScale;
    // A scale of zero or less is treated as 1.
    return s > 0 ? s : 1.0;
}

double BottomMenuItem::cnFontSize() const { return _band.cnFontSize * scale(); }

double BottomMenuItem::enFontSize() const { return _band.enFontSize * scale(); }

QRectF BottomMenuItem::contentRect() const { return {0, _headroom, double(width()), height() - _headroom}; }

void BottomMenuItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = HomeMenuFont::of(_fontType, enFontSize(), NavFontSettings::listenable().value().weight);
    const QString label = _entry.englishName.value_or(QString()).toUpper();
    const QRectF box(0, _headroom + cnFontSize() + _scaled.labelGap, width(), enFontSize());
    // A label wider than the item is shrunk to fit, never enlarged.
    const double natural = QFontMetricsF(font).horizontalAdvance(label);
    // For example, a natural width of 120 px in a 100 px box gives a fit of about 0.83. The check
    // natural > 0 avoids a division by zero.
    const double fit = natural > box.width() && natural > 0 ? box.width() / natural : 1.0;
    // The scale is applied about the box centre, so the label shrinks in place and does not drift
    // toward the corner.
    painter.translate(box.center());
    painter.scale(fit, fit);
    painter.translate(-box.center());
    painter.setFont(font);
    painter.setPen(_textColor);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, label);
}

void BottomMenuItem::setHovered(bool hovered)
{
    if (hovered == _hovered)
        return;
    _hovered = hovered;
    _chinese->setHovered(hovered);
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A copy is called, for the same reason as with the press callback.
    const auto callback = hovered ? _onEnter : _onExit;
    if (callback)
        callback();
}

// Entering through the headroom does not count as a hover.
void BottomMenuItem::enterEvent(QEnterEvent *event) { setHovered(contentRect().contains(event->position())); }

void BottomMenuItem::leaveEvent(QEvent *) { setHovered(false); }

void BottomMenuItem::mouseMoveEvent(QMouseEvent *event) { setHovered(contentRect().contains(event->position())); }

void BottomMenuItem::mousePressEvent(QMouseEvent *event)
{
    // A press outside the content is ignored, so it can reach the widgets beneath.
    if (!contentRect().contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton && _onPress) {
        const auto onPress = _onPress;
        onPress();
    }
}
