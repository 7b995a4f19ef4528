/*
 * Draws a round frosted button: the blurred backdrop from the base chip, then a cached face made
 * of a chrome-filled disc and a glyph. Faces are shared through the application pixmap cache by
 * kind, size and pixel ratio. Each paint checks whether its face is stale. A press and release
 * with the left button inside the square, or the attached Pressable action, goes through tap().
 * tap() emits tapped and then runs the callback.
 */
#include "widgets/pic_look_chrome_icon_button.h"

#include "widgets/pic_look_chrome_icon_painter.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/pressable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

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
    // Keyboard and accessibility presses take the same tap() path as a mouse click.
    Pressable::attach(this, QAccessible::Button, [this] { tap(); });
}

void PicLookChromeIconButton::applyTooltip(const QString &tooltip)
{
    setToolTip(tooltip);
    // With no tooltip, the kind's spoken name still gives screen readers a label.
    setAccessibleName(tooltip.isEmpty() ? PicLookChromeIconPainter::spokenName(_kind) : tooltip);
}

void PicLookChromeIconButton::setKind(PicLookChromeIconKind kind, const QString &tooltip)
{
    // The comparison uses the old _kind, so it must run before _kind is overwritten. The tooltip
    // is still applied when the kind is unchanged.
    const bool repaint = PicLookChromeIconPainter(kind).shouldRepaint(PicLookChromeIconPainter(_kind));
    // The or keeps a face that is already stale from an earlier change marked stale until the next
    // paint.
    _faceStale = _faceStale || kind != _kind;
    _kind = kind;
    applyTooltip(tooltip);
    if (repaint)
        update();
}

void PicLookChromeIconButton::setButtonSize(double size)
{
    // An unchanged size skips the radius, size and face rebuild.
    if (size == _size)
        return;
    _size = size;
    _faceStale = true;
    setBorderRadius(Radii::all(size / 2));
    setFixedSize(qRound(size), qRound(size));
    update();
}

QSize PicLookChromeIconButton::sizeHint() const { return {qRound(_size), qRound(_size)}; }

QRectF PicLookChromeIconButton::glyphBox() const
{
    const double side = PicLookChromeIconPainter::glyphBoxFactor(_kind) * _size;
    // The glyph square is centred in the disc. For example, a 40 px disc with the default factor
    // 0.46 gives a side of 18.4 at offset 10.8.
    return {(_size - side) / 2, (_size - side) / 2, side, side};
}

namespace {

// Faces are shared by every button of the same glyph, size and pixel ratio: a screen built anew
// (the download center on each visit) then paints its chrome without drawing the disc again.
// They live in the application's pixmap cache, which is bounded and emptied before the
// application goes.
QPixmap sharedFace(PicLookChromeIconKind kind, double size, const QSize &pixels, qreal ratio, const QRectF &glyphBox)
{
    // Size and ratio are written with 17 significant digits, so sizes that differ only slightly
    // get separate entries.
    const QString key = QStringLiteral("kestrova.chromeFace:%1:%2:%3x%4:%5")
                            .arg(int(kind))
                            .arg(size, 0, 'g', 17)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio, 0, 'g', 17);
    QPixmap face;
    if (QPixmapCache::find(key, &face))
        return face;
    face = QPixmap(pixels);
    // With the device pixel ratio set, the painting below works in logical units while the pixmap
    // has device pixels.
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    {
        QPainter painter(&face);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PicLookChromeStyle::chromeFill());
        // The disc is drawn at the logical size, so it fills the face at any ratio.
        painter.drawEllipse(QRectF(0, 0, size, size));
        PicLookChromeIconPainter(kind).paint(painter, glyphBox);
    }
    QPixmapCache::insert(key, face);
    return face;
}

} // namespace

void PicLookChromeIconButton::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // For example, a 40×40 widget at ratio 1.5 needs a 60×60 face. An empty size skips the rebuild
    // and paints the old face.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The face is fetched again when the kind or size changed, or when the widget moved to a
    // screen with another pixel ratio.
    if (!pixels.isEmpty() && (_faceStale || _face.size() != pixels || !qFuzzyCompare(_face.devicePixelRatio(), ratio))) {
        _face = sharedFace(_kind, _size, pixels, ratio, glyphBox());
        _faceStale = false;
    }
    QPainter painter(this);
    paintFrosted(painter);
    painter.drawPixmap(0, 0, _face);
}

void PicLookChromeIconButton::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PicLookChromeIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a left press on this button and only inside its square, so
    // dragging off and releasing cancels.
    const bool clicked = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (clicked)
        tap();
}

void PicLookChromeIconButton::tap()
{
    // tapped is emitted before the callback runs, while the button surely still exists.
    Q_EMIT tapped();
    if (_onTap) {
        // The handler may delete this button (a rebuild); keep a copy of the callback.
        const auto onTap = _onTap;
        onTap();
    }
}
