/*
 * Draws one bar item. A NavHoverChineseText child shows the Chinese name and its hover styling,
 * while this widget paints the English label and the divider. The size is fixed from the band
 * scaled by the navigation size scale, and the two lines are stacked and centred vertically. Enter
 * and leave toggle the hover state and call the menu's callbacks; a press calls onTapDown, and a
 * release inside the item calls onTap.
 */
#include "features/home/home_nav_item.h"

#include "features/home/home_menu_font.h"
#include "widgets/nav_hover_chinese_text.h"
#include "provider/nav_font_settings.h"
#include "widgets/pressable.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const QColor kDividerColor = QColor::fromRgba(0xFF969696);
}

HomeNavItem::HomeNavItem(const QString &name, const QString &englishName, bool divider, const MenuSizeEntry &band,
                         const QString &fontType, std::function<void()> onTap, std::function<void()> onTapDown,
                         std::function<void()> onEnter, std::function<void()> onExit, QWidget *parent)
    : QWidget(parent)
    , _name(name)
    , _englishName(englishName)
    , _divider(divider)
    , _band(band)
    , _scale(NavFontSettings::listenable().value().sizeScale)
    , _fontType(fontType)
    , _onTap(std::move(onTap))
    , _onTapDown(std::move(onTapDown))
    , _onEnter(std::move(onEnter))
    , _onExit(std::move(onExit))
{
    // The scaled layout is computed once here, so a later scale change needs a new item.
    _scaled = _band.scaledLayout(_scale);
    setObjectName(QStringLiteral("homeNavItem"));
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    setFixedSize(int(std::lround(_scaled.itemWidth)), int(std::lround(_scaled.barHeight)));

    const int weight = NavFontSettings::listenable().value().weight;
    _chinese = new NavHoverChineseText(name, HomeMenuFont::of(fontType, cnFontSize(), weight), Qt::white, false,
                                       Qt::AlignBottom | Qt::AlignHCenter, this);
    _chinese->setGeometry(rect());
    // Example: height 80, Chinese 20, gap 6, English 12. The text is 38 high, so it starts at 21;
    // the Chinese box spans 21 to 41 and the English box 47 to 59.
    const double textHeight = cnFontSize() + _scaled.labelGap + enFontSize();
    const double top = (height() - textHeight) / 2;
    _chinese->setTextBox(QRectF(0, top, width(), cnFontSize()));
}

// A scale that is zero or negative is treated as 1.
double HomeNavItem::cnFontSize() const { return _band.cnFontSize * (_scale > 0 ? _scale : 1.0); }

double HomeNavItem::enFontSize() const { return _band.enFontSize * (_scale > 0 ? _scale : 1.0); }

QRectF HomeNavItem::englishBox() const
{
    const double textHeight = cnFontSize() + _scaled.labelGap + enFontSize();
    const double top = (height() - textHeight) / 2 + cnFontSize() + _scaled.labelGap;
    return {0, top, double(width()), enFontSize()};
}

QRectF HomeNavItem::dividerRect() const
{
    if (!_divider)
        return {};
    // A 1-pixel line in the rightmost column, with its top and height taken from the scaled band.
    return {double(width() - 1), _scaled.dividerTop, 1, _scaled.dividerHeight};
}

void HomeNavItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = HomeMenuFont::of(_fontType, enFontSize(), NavFontSettings::listenable().value().weight);
    const QString label = englishLabel();
    const QRectF box = englishBox();
    // A label wider than the item is shrunk to fit, never enlarged.
    const double natural = QFontMetricsF(font).horizontalAdvance(label);
    // Example: a 100-wide box and a 125-wide label give 0.8. Scaling about the box's centre keeps
    // the label centred.
    const double fit = natural > box.width() && natural > 0 ? box.width() / natural : 1.0;
    painter.save();
    painter.translate(box.center());
    painter.scale(fit, fit);
    painter.translate(-box.center());
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, label);
    painter.restore();
    if (_divider)
        painter.fillRect(dividerRect(), kDividerColor);
}

void HomeNavItem::enterEvent(QEnterEvent *)
{
    // The guard avoids repeated restyling, but the callback runs on every enter.
    if (!_hovered) {
        _hovered = true;
        _chinese->setHovered(true);
    }
    if (_onEnter)
        _onEnter();
}

void HomeNavItem::leaveEvent(QEvent *)
{
    if (_hovered) {
        _hovered = false;
        _chinese->setHovered(false);
    }
    if (_onExit)
        _onExit();
}

void HomeNavItem::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted so it does not reach the parent or the backdrop.
    event->accept();
    if (event->button() == Qt::LeftButton && _onTapDown) {
        const auto onTapDown = _onTapDown;
        onTapDown();
    }
}

void HomeNavItem::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the item, or with another button, cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !_onTap)
        return;
    // The tap replaces the home screen, which ends this item; run a copy.
    const auto onTap = _onTap;
    onTap();
}
