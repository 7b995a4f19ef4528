/*
 * A round frosted button that draws one icon kind. paintEvent layers the frosted backdrop, a
 * chrome-filled circle and the glyph, whose box is the kind's factor of the size. A tap is a left
 * press followed by a left release inside the button; it emits tapped and then runs the callback.
 * setKind and setButtonSize repaint only when what is drawn changes.
 */
#include "screens/artWork/pic_look_chrome_icon_button.h"

#include "screens/artWork/pic_look_chrome_icon_painter.h"
#include "screens/artWork/pic_look_chrome_style.h"

#include <QMouseEvent>
#include <QPainter>

PicLookChromeIconButton::PicLookChromeIconButton(PicLookChromeIconKind kind, std::function<void()> onTap,
                                                 const QString &tooltip, double size, QWidget *parent)
    : PicLookFrostedChip(nullptr, Radii::all(size / 2), PicLookChromeStyle::blurSigma, parent)
    , _kind(kind)
    , _onTap(std::move(onTap))
    , _size(size)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(qRound(size), qRound(size));
    applyTooltip(tooltip);
}

void PicLookChromeIconButton::applyTooltip(const QString &tooltip)
{
    setToolTip(tooltip);
    // An empty tooltip still leaves an accessible name, taken from the kind.
    setAccessibleName(tooltip.isEmpty() ? PicLookChromeIconPainter::kindName(_kind) : tooltip);
}

void PicLookChromeIconButton::setKind(PicLookChromeIconKind kind, const QString &tooltip)
{
    // The new painter is compared with the old one before _kind is overwritten.
    const bool repaint = PicLookChromeIconPainter(kind).shouldRepaint(PicLookChromeIconPainter(_kind));
    _kind = kind;
    applyTooltip(tooltip);
    if (repaint)
        update();
}

void PicLookChromeIconButton::setButtonSize(double size)
{
    // An unchanged size skips the re-layout and the repaint.
    if (size == _size)
        return;
    _size = size;
    // The radius stays at half the size, so the chip remains a circle.
    setBorderRadius(Radii::all(size / 2));
    setFixedSize(qRound(size), qRound(size));
    update();
}

QSize PicLookChromeIconButton::sizeHint() const { return {qRound(_size), qRound(_size)}; }

QRectF PicLookChromeIconButton::glyphBox() const
{
    const double side = PicLookChromeIconPainter::glyphBoxFactor(_kind) * _size;
    // Example: factor 0.5 at size 40 gives a 20-wide box at (10, 10).
    return {(_size - side) / 2, (_size - side) / 2, side, side};
}

void PicLookChromeIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrosted(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PicLookChromeStyle::chromeFill());
    painter.drawEllipse(QRectF(0, 0, _size, _size));
    PicLookChromeIconPainter(_kind).paint(painter, glyphBox());
}

void PicLookChromeIconButton::mousePressEvent(QMouseEvent *event)
{
    // A press with any other button clears the flag, so a left release that follows it is not a
    // tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PicLookChromeIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the button, or after no left press, ends the press without tapping.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (!tap)
        return;
    // The signal goes out before the callback, while the button still exists.
    Q_EMIT tapped();
    if (_onTap) {
        // The handler may delete this button (a rebuild); keep a copy of the callback.
        const auto onTap = _onTap;
        onTap();
    }
}
