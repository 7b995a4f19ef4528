/*
 * A text row for a sidebar. HoverGrowth keeps the hover state and scale and draws the label, while
 * this widget places the label rectangle, paints the divider and turns enter, leave and
 * left-button release into the hover and tap callbacks. The height is fixed at construction from
 * sizeHint.
 */
#include "widgets/sidebar_hover_text.h"
#include "widgets/pressable.h"

#include "widgets/hover_growth.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
// The divider starts kOuter in from each edge and the label a further kInner, so the label sits 30
// px in from both sides.
constexpr double kOuter = 18;
constexpr double kInner = 12;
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
    , _growth(new HoverGrowth(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    Pressable::attach(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Example: margin 10, padding 8 and font 16 give 20 + 16 + 19.2 + 1 = 56.2, which rounds up to
    // a fixed 57 px.
    setFixedHeight(sizeHint().height());
}

bool SidebarHoverText::hovered() const { return _growth->hovered(); }

double SidebarHoverText::labelScale() const { return _growth->scale(); }

QFont SidebarHoverText::labelFont() const
{
    QFont f = font();
    if (_fontFamily)
        f.setFamily(*_fontFamily);
    // The size is rounded and kept at least 1, so a font size of 0.4 still yields a 1 px font.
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
    // The hover callback runs only when setHovered returns true.
    if (!_growth->setHovered(hovered))
        return;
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
    _growth->drawText(painter, label, labelFont(), _text);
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

// Accepting the press keeps it from passing to the parent, so the matching release comes back
// here.
void SidebarHoverText::mousePressEvent(QMouseEvent *event) { event->accept(); }

void SidebarHoverText::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the widget taps, so a press dragged out and released
    // elsewhere does nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (_onTap) {
        // The copy keeps the function object alive for the whole call, even if the tap destroys
        // this widget.
        const auto onTap = _onTap;
        onTap();
    }
}
