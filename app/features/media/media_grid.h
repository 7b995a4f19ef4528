#pragma once

#include "commons/ui/image_source.h"
#include "features/media/media_cover_tile.h"
#include "features/media/media_item.h"
#include "features/media/media_tile_look.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The grid of a media page: rows of a fixed number of equal cells, scrolled vertically. Only the
// rows near the visible area exist as widgets; rows further away are dropped again. Row heights
// come from the tile look (titles that wrap make some rows taller), cells are aligned at the top.
class MediaGrid final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // The cover of an item cut to box (the tile's cover box), or nullopt for an empty cover box
    // (also asked anew for each tile).
    using CoverSource = std::function<std::optional<ImageSource>(const MediaItem &item, QSize box)>;

    MediaGrid(int columns, MediaCoverTile::Callbacks callbacks, CoverSource coverSource, QWidget *parent = nullptr);

    void setCells(MediaCells cells);
    const MediaCells &cells() const { return _cells; }
    void setLook(const MediaTileLook &look);
    // The hovered id (null for none): every built tile's highlight follows it.
    void setHoveredId(const Json &id);
    // Covers that finish decoding once the page is closed (the flag false) are taken out of the
    // cache again.
    void setCoverOwnerOpen(std::shared_ptr<const bool> open) { _ownerOpen = std::move(open); }

    int columns() const { return _columns; }
    int rowCount() const;
    double offset() const;
    void jumpTo(double offset);
    int contentHeight() const { return _contentHeight; }
    // The tiles that exist now (the rows near the visible area), top left first.
    std::vector<MediaCoverTile *> builtTiles() const;
    int builtRowCount() const { return int(_rows.size()); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Row
    {
        std::vector<QPointer<MediaCoverTile>> tiles;
    };
    void _relayout();
    // Starts decoding the covers of the rows that the new cells will show first, before every
    // title is measured and before any tile exists.
    void _startFirstCovers();
    // Shows the scroll bar exactly when the content is taller than the view, at once, so the
    // cells have their final width before any cover is asked for. False when that changed the
    // width (the layout has been redone for it).
    bool _settleScrollBar();
    // Whether the rows at this cell width are taller than the view on their covers alone.
    bool _coversAloneOverflow(int cell) const;
    void _clearRows();
    void _ensureRows();
    void _buildRow(int row);
    void _placeRow(int row, Row &built);
    // fresh: a new tile, sized whatever its current width.
    void _placeTile(int row, int column, MediaCoverTile *tile, bool fresh);
    int _tileHeight(const QString &title);
    int _tileHeight(int cell, const QString &title);
    int _cellWidth() const;
    int _cellWidthIn(int viewportWidth) const;
    QSize _coverBox(int cell) const { return QSize(cell, _look.coverHeight(cell)); }
    int _cellX(int column) const;
    static QCoro::Task<> _loadCover(QPointer<MediaCoverTile> tile, ImageSource source, std::shared_ptr<const bool> open);

    int _columns;
    MediaCoverTile::Callbacks _callbacks;
    CoverSource _coverSource;
    MediaTileLook _look;
    MediaCells _cells;
    Json _hoveredId;
    std::shared_ptr<const bool> _ownerOpen = std::make_shared<const bool>(true);
    std::vector<int> _rowTops; // one more than the rows: the last is the content height
    int _contentHeight = 0;
    int _layoutWidth = -1;
    std::map<int, Row> _rows;
    QHash<QString, int> _titleHeights; // tile height by title, for _titleHeightsWidth and _look
    int _titleHeightsWidth = -1;
};
