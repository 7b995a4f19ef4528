/*
 * Draws a frosted pill with a glyph and a text label. Each paint draws the blurred backdrop, the
 * chrome fill clipped to the pill, the glyph box at the left padding and the label after a gap.
 * Its fixed width follows the label's text width and changes when the pill height changes. A left
 * press and release inside the pill emits tapped, then runs the callback.
 */
#include "widgets/pic_look_chrome_label_button.h"

#include "widgets/pic_look_chrome_icon_painter.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/pressable.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr double kPadLeft = 12;
constexpr double kPadRight = 14;
constexpr double kGap = 8;
constexpr double kGlyphFactor = 0.42;
constexpr int kLabelPixels = 13;
} // namespace

PicLookChromeLabelButton::PicLookChromeLabelButton(PicLookChromeIconKind kind, const QString &label,
                                                   std::function<void()> onTap, double height, QWidget *parent)
    : PicLookFrostedChip(nullptr, Radii::all(height / 2), PicLookChromeStyle::blurSigma, parent)
    , _kind(kind)
    , _label(label)
    , _onTap(std::move(onTap))
    , _height(height)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    Pressable::attach(this);
    // The size depends on _label and _height, so it is set after the members are initialised.
    setFixedSize(sizeHint());
}

QFont PicLookChromeLabelButton::labelFont() const
{
    QFont f = font();
    // Whatever font the widget inherits, the label is drawn at 13 px, normal weight and not
    // underlined.
    f.setPixelSize(kLabelPixels);
    f.setWeight(QFont::Normal);
    f.setUnderline(false);
    return f;
}

QRectF PicLookChromeLabelButton::glyphBox() const
{
    const double side = kGlyphFactor * _height;
    return {kPadLeft, (_height - side) / 2, side, side};
}

QSize PicLookChromeLabelButton::sizeHint() const
{
    const double text = QFontMetricsF(labelFont()).horizontalAdvance(_label);
    // For example, with height 36 and text 52 px wide, the width is 12 + 15.12 + 8 + 52 + 14 =
    // 101.12, rounded up to 102.
    return {int(std::ceil(kPadLeft + kGlyphFactor * _height + kGap + text + kPadRight)), qRound(_height)};
}

void PicLookChromeLabelButton::setPillHeight(double height)
{
    if (height == _height)
        return;
    _height = height;
    setBorderRadius(Radii::all(height / 2));
    setFixedSize(sizeHint());
    update();
}

void PicLookChromeLabelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrosted(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PicLookChromeStyle::chromeFill());
    // The fill is drawn on every paint rather than cached, because the width follows the label.
    painter.drawPath(clipPath());
    const QRectF glyph = glyphBox();
    PicLookChromeIconPainter(_kind).paint(painter, glyph);
    painter.setPen(Qt::white);
    painter.setFont(labelFont());
    // The text box starts a gap after the glyph and keeps the right padding clear. It spans the
    // full height so the text centres vertically.
    const QRectF textBox(glyph.right() + kGap, 0, width() - glyph.right() - kGap - kPadRight, _height);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _label);
}

void PicLookChromeLabelButton::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PicLookChromeLabelButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = _pressed && event->button() == Qt::LeftButton
                     && clipPath().contains(event->position());
    _pressed = false;
    event->accept();
    if (!tap)
        return;
    Q_EMIT tapped();
    if (_onTap) {
        // The callback is copied before it runs, because it may destroy this button.
        const auto onTap = _onTap;
        onTap();
    }
}
