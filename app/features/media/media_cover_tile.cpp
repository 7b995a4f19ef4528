/*
 * One clickable tile of a media grid: a cropped cover above its title, which sits in a fixed bar
 * or in a centred text area that may wrap. It reports hover and tap through the callbacks with its
 * item's id. The cropped cover is cached in device pixels: setCover may hand one in ready, a
 * resize drops it once the size no longer matches, and paint crops again only when it is missing.
 */
#include "features/media/media_cover_tile.h"

#include "commons/shown_text.h"
#include "commons/ui/device_pixels.h"
#include "commons/ui/image_loader.h"
#include "widgets/pressable.h"

#include <QMouseEvent>
#include <QPainter>

// Background of a highlighted tile, drawn with a black title; kTileColor goes with a white one.
const QColor MediaCoverTile::kHoverColor = QColor::fromRgba(0xFFDFB56C);
const QColor MediaCoverTile::kTileColor = QColor::fromRgba(0xFF141414);

MediaCoverTile::MediaCoverTile(MediaItem item, MediaTileLook look, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , _item(std::move(item))
    , _look(std::move(look))
    , _callbacks(std::move(callbacks))
    // Cut like every shown text: a title of megabytes would hold the window in its layout.
    , _title(shownJsonText(_item.title))
{
    setObjectName(QStringLiteral("mediaCoverTile"));
    setAccessibleName(_title);
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this);
    setAttribute(Qt::WA_Hover);
}

void MediaCoverTile::setHighlighted(bool highlighted)
{
    // Repaints only on a real change.
    if (_highlighted == highlighted)
        return;
    _highlighted = highlighted;
    update();
}

void MediaCoverTile::setCover(const QImage &image, const QImage &cropped)
{
    _cover = image;
    _scaled = cropped;
    // A null crop stays null, so the next paint crops from the full image.
    if (!_scaled.isNull())
        _scaled.setDevicePixelRatio(DevicePixels::ratioOf(this));
    update();
}

QSize MediaCoverTile::coverSize() const { return QSize(width(), _look.coverHeight(width())); }

QSize MediaCoverTile::coverPixels() const { return DevicePixels::cover(coverSize(), DevicePixels::ratioOf(this)); }

QRect MediaCoverTile::coverRect() const { return QRect(QPoint(0, 0), coverSize()); }

QImage MediaCoverTile::cropToCover(const QImage &image, QSize box)
{
    return ImageLoader::coverCrop(image, box).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void MediaCoverTile::resizeEvent(QResizeEvent *event)
{
    // Dropping a crop of the wrong size here makes the next paint crop at the new size.
    if (_scaled.size() != coverPixels())
        _scaled = QImage();
    QWidget::resizeEvent(event);
}

void MediaCoverTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect cover = coverRect();
    const QColor back = _highlighted ? kHoverColor : kTileColor;
    // With a title bar, only the area under the cover is filled. Otherwise the whole tile is
    // filled, so any part of the cover box the image leaves uncovered shows the background.
    const bool barOnly = _look.titleBarHeight > 0;
    if (barOnly)
        p.fillRect(QRect(0, cover.bottom() + 1, width(), height() - cover.height()), back);
    else
        p.fillRect(rect(), back);

    if (!_cover.isNull() && !cover.isEmpty()) {
        // Normally cropped off the UI thread already; kept until the size or the screen's ratio
        // changes (a window moved to another screen).
        const QSize pixels = coverPixels();
        if (_scaled.size() != pixels) {
            _scaled = cropToCover(_cover, pixels);
            _scaled.setDevicePixelRatio(DevicePixels::ratioOf(this));
        }
        p.drawImage(QRectF(cover), _scaled);
    }

    p.setFont(_look.titleFont());
    p.setPen(_highlighted ? Qt::black : Qt::white);
    const int pad = MediaTileLook::kTitlePadding;
    if (barOnly) {
        // The bar starts kTitleTop below the cover, with kTitlePadding on each side; its text is
        // elided to one line.
        const QRect bar(pad, cover.bottom() + 1 + MediaTileLook::kTitleTop, width() - 2 * pad, _look.titleBarHeight);
        const QString shown = p.fontMetrics().elidedText(_title, Qt::ElideRight, bar.width());
        p.drawText(bar, Qt::AlignLeft | Qt::AlignTop, shown);
        return;
    }
    const QRect text(pad, cover.bottom() + 1 + MediaTileLook::kTitleTop, width() - 2 * pad,
                     height() - cover.height() - MediaTileLook::kTitleTop);
    if (_look.wrapTitle) {
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _title);
    } else {
        const QString shown = p.fontMetrics().elidedText(_title, Qt::ElideRight, text.width());
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, shown);
    }
}

void MediaCoverTile::enterEvent(QEnterEvent *event)
{
    if (_callbacks.onHover)
        _callbacks.onHover(_item.id);
    QWidget::enterEvent(event);
}

void MediaCoverTile::leaveEvent(QEvent *event)
{
    // A null id on leave tells the listener that no tile is hovered.
    if (_callbacks.onHover)
        _callbacks.onHover(Json());
    QWidget::leaveEvent(event);
}

void MediaCoverTile::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void MediaCoverTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press and a left release inside the tile. Moving out before the release
    // cancels it, and _pressed is cleared either way.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap && _callbacks.onTap)
        _callbacks.onTap(_item.id, _item.title);
}
