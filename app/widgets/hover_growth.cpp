/*
 * Animates a label's scale between 1 and 1.1 as setHovered flips its state. Each animation step
 * stores the value in _scale and repaints the label, whose painting calls drawText to apply that
 * scale.
 */
#include "widgets/hover_growth.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace {
constexpr double kHoverScale = 1.1;
constexpr int kHoverMs = 180;
} // namespace

HoverGrowth::HoverGrowth(QWidget *label) : QObject(label), _animation(new QVariantAnimation(this))
{
    _animation->setDuration(kHoverMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // The label is the connection's context, so the repaints stop once the label is gone.
    connect(_animation, &QVariantAnimation::valueChanged, label, [this, label](const QVariant &v) {
        _scale = v.toDouble();
        label->update();
    });
}

bool HoverGrowth::setHovered(bool hovered)
{
    if (hovered == _hovered)
        return false;
    _hovered = hovered;
    _animation->stop();
    // Starting from the current scale lets a reversal partway through continue smoothly instead of
    // jumping to an end.
    _animation->setStartValue(_scale);
    _animation->setEndValue(hovered ? kHoverScale : 1.0);
    _animation->start();
    return true;
}

void HoverGrowth::drawText(QPainter &painter, const QRectF &box, const QFont &font, const QString &text) const
{
    painter.save();
    // Scaling about the left edge at mid-height makes the text grow rightwards and stay vertically
    // centred.
    painter.translate(box.left(), box.center().y());
    painter.scale(_scale, _scale);
    painter.translate(-box.left(), -box.center().y());
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}
