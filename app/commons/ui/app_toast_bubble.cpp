/*
 * Builds and paints one toast bubble: an error icon drawn at runtime in the warning style, a
 * plain-text label cut by boxedText to at most three lines within the widest bubble, and a drop
 * shadow. The widget's background is translucent, and paintEvent fills a rounded rectangle in the
 * style's colours with a faint border in the text colour.
 */
#include "commons/ui/app_toast_bubble.h"

#include "commons/ui/boxed_text.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor warningRed(0xE2, 0x00, 0x00);
constexpr int kIconSide = 20;
// A toast is read at a glance: a longer message is cut to this many lines.
constexpr int kMaxLines = 3;

QColor background(AppToastStyle style)
{
    return style == AppToastStyle::warning ? QColor(Qt::white) : QColor(0x1A, 0x1A, 0x1A, 235);
}

QColor foreground(AppToastStyle style)
{
    return style == AppToastStyle::warning ? warningRed : QColor(Qt::white);
}

// The error-outline mark: a ring with an exclamation mark.
QPixmap errorOutlineIcon(int side, const QColor &color, qreal ratio)
{
    // The pixmap is ratio times larger in device pixels but carries that ratio, so it still covers
    // side × side logical pixels. At side 20 and ratio 2 it is 40 × 40 pixels.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, side / 11.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // At side 20 the pen is about 1.82 wide and the inset about 2.91, so the ring's outer edge
    // sits 2 px inside the pixmap.
    const qreal inset = side / 10.0 + pen.widthF() / 2;
    p.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
    const qreal cx = side / 2.0;
    p.drawLine(QPointF(cx, side * 0.30), QPointF(cx, side * 0.56));
    p.drawPoint(QPointF(cx, side * 0.70));
    return pixmap;
}

} // namespace

AppToastBubble::AppToastBubble(const QString &message, AppToastStyle style, QWidget *parent)
    : QWidget(parent)
    , _style(style)
{
    setObjectName(QStringLiteral("appToastBubble"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(minBubbleWidth);
    setMaximumWidth(maxBubbleWidth);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    if (style == AppToastStyle::warning) {
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("toastIcon"));
        icon->setPixmap(errorOutlineIcon(kIconSide, warningRed, devicePixelRatioF()));
        icon->setFixedSize(kIconSide, kIconSide);
        layout->addWidget(icon, 0, Qt::AlignVCenter);
    }
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("toastText"));
    // Toasts carry the server's own messages.
    _text->setTextFormat(Qt::PlainText);
    _text->setAlignment(Qt::AlignCenter);
    QFont font = _text->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    _text->setFont(font);
    // The text gets what remains of the 360 px maximum: 360 − 16 − 16 − (20 + 8) = 300 px with the
    // warning icon, and 328 px in the dark style.
    const int iconRoom = style == AppToastStyle::warning ? kIconSide + layout->spacing() : 0;
    const QMargins margins = layout->contentsMargins();
    const QString shown = boxedText(message, font, maxBubbleWidth - margins.left() - margins.right() - iconRoom, kMaxLines);
    _text->setText(shown);
    // A message cut to the bubble comes in lines that each fit; any other wraps as the label does.
    _text->setWordWrap(shown == message);
    QPalette palette = _text->palette();
    palette.setColor(QPalette::WindowText, foreground(style));
    _text->setPalette(palette);
    layout->addWidget(_text, 1);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 45));
    setGraphicsEffect(shadow);
}

// Returns the shown text, which may be the cut version with line breaks and a trailing "…" rather
// than the message passed in.
QString AppToastBubble::message() const { return _text->text(); }

void AppToastBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = foreground(_style);
    border.setAlpha(50);
    p.setPen(QPen(border, 1));
    p.setBrush(background(_style));
    // The half-pixel inset puts the 1 px border on whole pixels, so it is not clipped at the
    // widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
