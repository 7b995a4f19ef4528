/*
 * Draws one line of text scaled about an anchor point in its text box, moving between 1.0 and
 * hoverScale as hover changes. The constructor picks the starting scale, setHovered either jumps
 * to the new target or animates from the current scale, and paintEvent applies the scale around
 * anchor(). _box stays empty until setTextBox is called, and the widget repaints on every box,
 * hover or animation change.
 */
#include "widgets/nav_hover_chinese_text.h"

#include "provider/animation_effect_settings.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

// An item created hovered with animations on starts at hoverScale, so it shows the grown size at
// once with no animation.
NavHoverChineseText::NavHoverChineseText(const QString &text, const QFont &font, const QColor &color, bool hovered,
                                         Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _font(font)
    , _color(color)
    , _hovered(hovered)
    , _alignment(alignment)
    , _scale(hovered && AnimationEffectSettings::listenable().value() ? hoverScale : 1.0)
    , _animation(new QVariantAnimation(this))
{
    // Pointer events pass to the item underneath, so hover must be fed in through setHovered.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
    _animation->setDuration(200);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the interpolated scale and repaints.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _scale = value.toDouble();
        update();
    });
}

void NavHoverChineseText::setTextBox(const QRectF &box)
{
    _box = box;
    update();
}

void NavHoverChineseText::setHovered(bool hovered)
{
    if (hovered == _hovered)
        return;
    _hovered = hovered;
    const double target = hovered && AnimationEffectSettings::listenable().value() ? hoverScale : 1.0;
    // Stopping first lets a reversal start from the current scale: leaving at 1.1 animates 1.1 to
    // 1.0 instead of jumping.
    _animation->stop();
    if (!AnimationEffectSettings::listenable().value()) {
        _scale = target;
        update();
        return;
    }
    _animation->setStartValue(_scale);
    _animation->setEndValue(target);
    _animation->start();
}

QPointF NavHoverChineseText::anchor() const
{
    // AlignLeft wins over AlignRight when both are set, and neither gives the centre; the vertical
    // pick below follows the same rule.
    const double x = _alignment & Qt::AlignLeft    ? _box.left()
                     : _alignment & Qt::AlignRight ? _box.right()
                                                   : _box.center().x();
    const double y = _alignment & Qt::AlignTop      ? _box.top()
                     : _alignment & Qt::AlignBottom ? _box.bottom()
                                                    : _box.center().y();
    return {x, y};
}

void NavHoverChineseText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Translate, scale, translate back scales about the anchor, so the anchor stays fixed: with
    // AlignBottom | AlignHCenter and box (0,0,100,20) the anchor is (50,20), and at 1.2 the text
    // grows upward and out to both sides.
    const QPointF a = anchor();
    painter.translate(a);
    painter.scale(_scale, _scale);
    painter.translate(-a);
    painter.setFont(_font);
    painter.setPen(_color);
    // TextDontClip lets the scaled glyphs reach past _box.
    painter.drawText(_box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, _text);
}
