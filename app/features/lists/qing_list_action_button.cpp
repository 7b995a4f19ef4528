#include "features/lists/qing_list_action_button.h"
#include "widgets/pressable.h"

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

struct GlyphKey
{
    int kind;
    QRgb color;
    QSize size;
    qreal ratio;
    bool operator==(const GlyphKey &) const = default;
};

size_t qHash(const GlyphKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.kind, key.color, key.size.width(), key.size.height(), key.ratio);
}

// The glyphs drawn once per kind, colour, size and pixel ratio: every card shows the same few,
// and stroking their curves again on each repaint of a scrolling grid costs more than copying.
QPixmap glyph(const QingListActionIconPainter &painter, const QSize &size, qreal ratio)
{
    static QHash<GlyphKey, QPixmap> drawn;
    const GlyphKey key{int(painter.kind()), painter.color().rgba(), size, ratio};
    const auto found = drawn.constFind(key);
    if (found != drawn.constEnd())
        return *found;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter onto(&pixmap);
    painter.paint(onto, size);
    onto.end();
    // Colours and sizes come from a handful of constants; the bound only guards against surprises.
    if (drawn.size() > 64)
        drawn.clear();
    drawn.insert(key, pixmap);
    return pixmap;
}

} // namespace

QingListActionButton::QingListActionButton(QingListActionIconKind kind, std::function<void()> onTap, QColor color,
                                           QWidget *parent)
    : QWidget(parent), _painter(kind, color), _onTap(std::move(onTap))
{
    const bool remove = kind == QingListActionIconKind::Delete;
    setObjectName(remove ? QStringLiteral("qingListDelete") : QStringLiteral("qingListQrcode"));
    setAccessibleName(remove ? QStringLiteral("删除") : QStringLiteral("二维码"));
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    setFixedSize(sideOf(kind), sideOf(kind));
}

void QingListActionButton::setColor(const QColor &color)
{
    const QingListActionIconPainter next(_painter.kind(), color);
    if (!next.shouldRepaint(_painter))
        return;
    _painter = next;
    update();
}

QSize QingListActionButton::sizeHint() const { return {sideOf(kind()), sideOf(kind())}; }

void QingListActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, glyph(_painter, size(), devicePixelRatioF()));
}

void QingListActionButton::mousePressEvent(QMouseEvent *event) { event->accept(); }

void QingListActionButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}
