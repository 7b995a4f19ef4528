#include "widgets/sidebar_hover_text.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace {
constexpr double kOuter = 18;
constexpr double kInner = 12;
constexpr double kHoverScale = 1.1;
constexpr int kHoverMs = 180;
} // namespace

SidebarHoverText::SidebarHoverText(const QString &text, std::function<void()> onTap, double verticalMargin,
                                   double verticalPadding, double fontSize, std::optional<QString> fontFamily,
                                   std::function<void(bool)> onHoverChanged, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _onTap(std::move(onTap))
    , _verticalMargin(verticalMargin)
    , _verticalPadding(verticalPadding)
    , _fontSize(fontSize)
    , _fontFamily(std::move(fontFamily))
    , _onHoverChanged(std::move(onHoverChanged))
    , _animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    _animation->setDuration(kHoverMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _scale = v.toDouble();
        update();
    });
}

QFont SidebarHoverText::labelFont() const
{
    QFont f = font();
    if (_fontFamily)
        f.setFamily(*_fontFamily);
    f.setPixelSize(std::max(1, int(std::lround(_fontSize))));
    f.setWeight(QFont::Normal);
    return f;
}

QSize SidebarHoverText::sizeHint() const
{
    const double height = 2 * _verticalMargin + 2 * _verticalPadding + 1.2 * _fontSize + 1;
    return {240, int(std::ceil(height))};
}

void SidebarHoverText::_setHover(bool hovered)
{
    if (hovered == _hovered)
        return;
    _hovered = hovered;
    _animation->stop();
    _animation->setStartValue(_scale);
    _animation->setEndValue(hovered ? kHoverScale : 1.0);
    _animation->start();
    if (_onHoverChanged)
        _onHoverChanged(hovered);
}

void SidebarHoverText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double lineHeight = 1.2 * _fontSize;
    const QRectF label(kOuter + kInner, _verticalMargin + _verticalPadding, width() - 2 * (kOuter + kInner), lineHeight);
    painter.save();
    // Grow about the label's left-centre point.
    painter.translate(label.left(), label.center().y());
    painter.scale(_scale, _scale);
    painter.translate(-label.left(), -label.center().y());
    painter.setFont(labelFont());
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
    painter.restore();
    QColor divider(Qt::white);
    divider.setAlphaF(0.10);
    painter.fillRect(QRectF(kOuter, height() - 1, width() - 2 * kOuter, 1), divider);
}

void SidebarHoverText::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _setHover(true);
}

void SidebarHoverText::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _setHover(false);
}

void SidebarHoverText::mousePressEvent(QMouseEvent *event) { event->accept(); }

void SidebarHoverText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (_onTap) {
        const auto onTap = _onTap;
        onTap();
    }
}
