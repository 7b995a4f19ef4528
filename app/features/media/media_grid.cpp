#include "features/media/media_grid.h"

#include "commons/ui/device_pixels.h"
#include "commons/ui/image_loader.h"

#include <QThreadPool>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

MediaGrid::MediaGrid(int columns, MediaCoverTile::Callbacks callbacks, CoverSource coverSource, QWidget *parent)
    : QAbstractScrollArea(parent)
    , _columns(qMax(1, columns))
    , _callbacks(std::move(callbacks))
    , _coverSource(std::move(coverSource))
{
    setObjectName(QStringLiteral("mediaGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    verticalScrollBar()->setSingleStep(40);
}

int MediaGrid::rowCount() const { return (int(_cells.size()) + _columns - 1) / _columns; }

double MediaGrid::offset() const { return verticalScrollBar()->value(); }

void MediaGrid::jumpTo(double offset) { verticalScrollBar()->setValue(int(std::lround(offset))); }

void MediaGrid::setCells(MediaCells cells)
{
    _cells = std::move(cells);
    _clearRows();
    _layoutWidth = -1;
    _startFirstCovers();
    _relayout();
}

void MediaGrid::setLook(const MediaTileLook &look)
{
    _look = look;
    _titleHeights.clear();
    _clearRows();
    _layoutWidth = -1;
    _relayout();
}

void MediaGrid::setHoveredId(const Json &id)
{
    _hoveredId = id;
    for (MediaCoverTile *tile : builtTiles())
        tile->setHighlighted(!id.is_null() && tile->item().id == id);
}

std::vector<MediaCoverTile *> MediaGrid::builtTiles() const
{
    std::vector<MediaCoverTile *> tiles;
    for (const auto &[index, row] : _rows) {
        for (const QPointer<MediaCoverTile> &tile : row.tiles) {
            if (tile)
                tiles.push_back(tile);
        }
    }
    return tiles;
}

int MediaGrid::_cellWidth() const { return _cellWidthIn(viewport()->width()); }

int MediaGrid::_cellWidthIn(int viewportWidth) const
{
    const int usable = viewportWidth - 2 * _look.sideInset - (_columns - 1) * _look.gutter;
    return qMax(1, usable / _columns);
}

int MediaGrid::_cellX(int column) const { return _look.sideInset + column * (_cellWidth() + _look.gutter); }

void MediaGrid::_relayout()
{
    const int width = viewport()->width();
    // Rows that overflow the view on their covers alone take the bar before any title is measured
    // at a width the cells would not keep.
    if (width != _layoutWidth && isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
        && _coversAloneOverflow(_cellWidthIn(width - verticalScrollBar()->sizeHint().width()))) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        if (viewport()->width() != width)
            return; // the resize has laid the rows out at the narrower width
    }
    if (width != _layoutWidth) {
        _layoutWidth = width;
        const int cell = _cellWidth();
        if (cell != _titleHeightsWidth) {
            _titleHeights.clear();
            _titleHeightsWidth = cell;
        }
        _rowTops.assign(1, 0);
        for (int r = 0; r < rowCount(); ++r) {
            int height = 0;
            for (int c = 0; c < _columns; ++c) {
                const std::size_t i = std::size_t(r * _columns + c);
                if (i < _cells.size() && _cells[i])
                    height = std::max(height, _tileHeight(jsonText(_cells[i]->title)));
            }
            if (height == 0)
                height = _tileHeight(QString());
            _rowTops.push_back(_rowTops.back() + height + (r + 1 < rowCount() ? _look.gutter : 0));
        }
        _contentHeight = _rowTops.back();
        _clearRows();
    }
    if (!_settleScrollBar())
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, _contentHeight - viewport()->height()));
    _ensureRows();
}

bool MediaGrid::_coversAloneOverflow(int cell) const
{
    return qint64(rowCount()) * (_look.coverHeight(cell) + _look.gutter) - _look.gutter > viewport()->height();
}

bool MediaGrid::_settleScrollBar()
{
    // Left to the scroll area, the bar would appear a turn later, narrowing every cell after its
    // cover was asked for at the wider size.
    if (!isVisible())
        return true;
    const Qt::ScrollBarPolicy wanted = _contentHeight > viewport()->height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() == wanted)
        return true;
    const int width = viewport()->width();
    setVerticalScrollBarPolicy(wanted);
    if (viewport()->width() == width)
        return true;
    // The resize has normally laid the rows out again already; this covers a delivery that waits.
    if (_layoutWidth != viewport()->width())
        _relayout();
    return false;
}

void MediaGrid::_startFirstCovers()
{
    // Rows further down are known only once every title above them is measured; the tiles ask then.
    if (!_coverSource || rowCount() == 0 || !isVisible() || viewport()->width() < 8 * _columns
        || verticalScrollBar()->value() != 0)
        return;
    // The width the cells will have: the bar shows when the rows overflow the view, which the
    // covers alone mostly settle without measuring any text.
    const int h = qMax(1, viewport()->height());
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int fullWidth = viewport()->width() + (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? barWidth : 0);
    const int narrowCell = _cellWidthIn(fullWidth - barWidth);
    const bool bar = _coversAloneOverflow(narrowCell)
                     || qint64(rowCount()) * (_tileHeight(narrowCell, QString()) + _look.gutter) - _look.gutter > h;
    const int cell = bar ? narrowCell : _cellWidthIn(fullWidth);
    // Covers are decoded for the device pixels they will cover.
    const QSize box = DevicePixels::cover(_coverBox(cell), DevicePixels::ratioOf(this));
    // A row's covers are queued before its titles are measured, which tell whether the next row
    // still shows.
    int y = 0;
    for (int r = 0; r < rowCount() && y < h; ++r) {
        int height = 0;
        for (int c = 0; c < _columns; ++c) {
            const std::size_t i = std::size_t(r * _columns + c);
            if (i >= _cells.size() || !_cells[i])
                continue;
            if (std::optional<ImageSource> source = _coverSource(*_cells[i], box)) {
                auto decoding = ImageLoader::instance().precache(*source);
                Q_UNUSED(decoding)
            }
        }
        for (int c = 0; c < _columns; ++c) {
            const std::size_t i = std::size_t(r * _columns + c);
            if (i < _cells.size() && _cells[i])
                height = std::max(height, _tileHeight(cell, jsonText(_cells[i]->title)));
        }
        if (height == 0)
            height = _tileHeight(cell, QString());
        y += height + _look.gutter;
    }
}

void MediaGrid::_clearRows()
{
    for (auto &[index, row] : _rows) {
        for (QPointer<MediaCoverTile> &tile : row.tiles)
            delete tile.data();
    }
    _rows.clear();
}

void MediaGrid::_ensureRows()
{
    // Before the grid has its real size every row would count as visible and start its decode.
    if (rowCount() == 0 || _rowTops.size() < 2 || !isVisible() || viewport()->width() < 8 * _columns)
        return;
    const int top = verticalScrollBar()->value();
    const int h = qMax(1, viewport()->height());
    // Build a screen ahead in both directions; drop rows more than two screens away.
    const auto rowAt = [this](int y) {
        const auto it = std::upper_bound(_rowTops.begin(), _rowTops.end() - 1, y);
        return std::clamp(int(it - _rowTops.begin()) - 1, 0, rowCount() - 1);
    };
    const int first = rowAt(top - h / 2);
    const int last = rowAt(top + h + h / 2);
    const int keepFirst = rowAt(top - 2 * h);
    const int keepLast = rowAt(top + 3 * h);
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (it->first < keepFirst || it->first > keepLast) {
            for (QPointer<MediaCoverTile> &tile : it->second.tiles)
                delete tile.data();
            it = _rows.erase(it);
        } else {
            ++it;
        }
    }
    // The visible rows first, so their covers are the first in the decode queue.
    const int visibleFirst = rowAt(top);
    const int visibleLast = rowAt(top + h - 1);
    for (int r = visibleFirst; r <= visibleLast; ++r) {
        if (_rows.find(r) == _rows.end())
            _buildRow(r);
    }
    for (int r = first; r <= last; ++r) {
        if (_rows.find(r) == _rows.end())
            _buildRow(r);
    }
    for (auto &[index, row] : _rows)
        _placeRow(index, row);
}

void MediaGrid::_buildRow(int row)
{
    Row built;
    for (int c = 0; c < _columns; ++c) {
        const std::size_t i = std::size_t(row * _columns + c);
        if (i >= _cells.size() || !_cells[i]) {
            built.tiles.emplace_back();
            continue;
        }
        auto *tile = new MediaCoverTile(*_cells[i], _look, _callbacks, viewport());
        tile->setHighlighted(!_hoveredId.is_null() && tile->item().id == _hoveredId);
        // Placed before its cover is asked for: a cached cover comes back at once and is cropped
        // to the tile's box, which must be the real one then.
        _placeTile(row, c, tile, true);
        if (_coverSource) {
            if (std::optional<ImageSource> source = _coverSource(*_cells[i], tile->coverPixels())) {
                auto loading = _loadCover(tile, *source, _ownerOpen);
                Q_UNUSED(loading)
            }
        }
        tile->show();
        built.tiles.emplace_back(tile);
    }
    _rows.emplace(row, std::move(built));
}

void MediaGrid::_placeRow(int row, Row &built)
{
    for (int c = 0; c < int(built.tiles.size()); ++c) {
        if (MediaCoverTile *tile = built.tiles[std::size_t(c)])
            _placeTile(row, c, tile, false);
    }
}

void MediaGrid::_placeTile(int row, int column, MediaCoverTile *tile, bool fresh)
{
    const int cell = _cellWidth();
    const int y = _rowTops[std::size_t(row)] - verticalScrollBar()->value();
    tile->move(_cellX(column), y);
    if (fresh || tile->width() != cell)
        tile->resize(cell, _tileHeight(tile->titleText()));
}

int MediaGrid::_tileHeight(const QString &title) { return _tileHeight(_cellWidth(), title); }

int MediaGrid::_tileHeight(int cell, const QString &title)
{
    // Measuring a wrapped title shapes its text: each title once per cell width and look, so a
    // tab shown again or a row built again costs no new measuring.
    if (cell != _titleHeightsWidth) {
        _titleHeights.clear();
        _titleHeightsWidth = cell;
    }
    const auto known = _titleHeights.constFind(title);
    if (known != _titleHeights.cend())
        return *known;
    const int height = _look.tileHeight(cell, title);
    _titleHeights.insert(title, height);
    return height;
}

QCoro::Task<> MediaGrid::_loadCover(QPointer<MediaCoverTile> tile, ImageSource source, std::shared_ptr<const bool> open)
{
    auto loading = ImageLoader::instance().load(source);
    const QImage image = co_await std::move(loading);
    if (!*open) {
        // The page closed while this cover decoded: it must not stay in the shared cache.
        ImageLoader::instance().evict(source);
        co_return;
    }
    if (!tile || image.isNull())
        co_return;
    // Normally cut to the tile's box while decoding, and drawn as it is.
    if (tile->coverPixels() == image.size()) {
        tile->setCover(image, image);
        co_return;
    }
    // Scaling a photo to its box costs milliseconds: done on a worker, so frames stay short. A
    // tile resized meanwhile has it cropped again, rather than by its paint on the UI thread.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QSize box = tile->coverPixels();
        auto cropping = QtConcurrent::run(&MediaCoverTile::cropToCover, image, box);
        const QImage cropped = co_await std::move(cropping);
        if (!tile)
            co_return;
        if (tile->coverPixels() == box) {
            tile->setCover(image, cropped);
            co_return;
        }
    }
    tile->setCover(image);
}

void MediaGrid::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    _relayout();
}

void MediaGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    _relayout();
}

void MediaGrid::scrollContentsBy(int, int)
{
    _ensureRows();
}
