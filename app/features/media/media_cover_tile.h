#pragma once

#include "features/media/media_item.h"
#include "features/media/media_tile_look.h"

#include <QImage>
#include <QWidget>
#include <functional>

// One cover of a media page's grid: the cover cropped to its box and the title below it, on the
// page's tile colour, or on the highlight colour while hovered. Reports hover and taps.
class MediaCoverTile final : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(const Json &id)> onHover; // null id: the pointer left
        std::function<void(const Json &id, const Json &title)> onTap;
    };

    MediaCoverTile(MediaItem item, MediaTileLook look, Callbacks callbacks, QWidget *parent);

    const MediaItem &item() const { return _item; }
    QString titleText() const { return _title; }
    bool isHighlighted() const { return _highlighted; }
    bool hasCover() const { return !_cover.isNull(); }

    void setHighlighted(bool highlighted);
    // The decoded cover, and optionally the same already cropped to the current cover box (made
    // off the UI thread), which is then drawn as it is.
    void setCover(const QImage &image, const QImage &cropped = {});
    // The cover box of a tile of this width.
    QSize coverSize() const;
    // The device pixels the cover covers: what its picture is decoded and cut for.
    QSize coverPixels() const;
    // image scaled to cover the whole box and cropped to it.
    static QImage cropToCover(const QImage &image, QSize box);

    static const QColor kHoverColor;
    static const QColor kTileColor;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect coverRect() const;

    MediaItem _item;
    MediaTileLook _look;
    Callbacks _callbacks;
    QString _title;
    bool _highlighted = false;
    bool _pressed = false;
    QImage _cover;
    QImage _scaled; // the cover cropped to the current box's device pixels, made once per size
};
