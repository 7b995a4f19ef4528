/*
 * Virtualises a vertical card grid on QAbstractScrollArea: the vertical scroll bar only holds the
 * offset, and layOutRows works out which rows fall within kCacheExtent of the viewport, builds
 * their cards through the factory, drops the rest and places every kept card in viewport
 * coordinates. setContent, showEvent and resizeEvent each call updateRange and then layOutRows,
 * and scrollContentsBy calls layOutRows. After the first scroll, a zero-interval single-shot timer
 * runs buildAhead, which adds one real card per turn to a row just past the band and restarts
 * itself until those rows are complete. _built maps each row to QPointer cards, so a card deleted
 * elsewhere reads as an empty cell.
 */
#include "features/works/artwork_works_grid.h"

#include "features/works/artwork_scroll_thumb.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

ArtworkWorksGrid::ArtworkWorksGrid(QWidget *parent) : QAbstractScrollArea(parent), _thumb(nullptr)
{
    setObjectName(QStringLiteral("artworkWorksGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid draws its own thumb; the bar only keeps the offset and takes the wheel.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    // Neither the area nor its viewport fills: the page shows through. (A style sheet would do
    // the same but send every card made in the grid through the style sheet engine.)
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    _thumb = new ArtworkScrollThumb(verticalScrollBar(), this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { Q_EMIT scrolled(value); });
    _ahead.setSingleShot(true);
    _ahead.setInterval(0);
    connect(&_ahead, &QTimer::timeout, this, &ArtworkWorksGrid::buildAhead);
}

void ArtworkWorksGrid::setContent(Json items, Rows rows, CardFactory factory)
{
    // Every old row is dropped before the new items arrive, so no card from the previous list
    // outlives it.
    for (const int row : _built.keys())
        dropRow(row);
    // A fresh list makes only what is needed until it is scrolled.
    _scrolled = false;
    _ahead.stop();
    // A non-array argument is treated as an empty list.
    _items = items.is_array() ? std::move(items) : Json::array();
    _rows = std::move(rows);
    // Columns are clamped to at least 1, so rowCount and cellWidth never divide by zero.
    _rows.columns = std::max(1, _rows.columns);
    _factory = std::move(factory);
    updateRange();
    layOutRows();
}

int ArtworkWorksGrid::rowCount() const
{
    const int count = int(_items.size());
    // Rounds up: 7 items in 3 columns give 3 rows, and the last row holds one card.
    return (count + _rows.columns - 1) / _rows.columns;
}

double ArtworkWorksGrid::cellWidth() const
{
    const int c = _rows.columns;
    // For example, a 1000-pixel viewport with 3 columns and 10-pixel gaps gives (1000 − 20) / 3 ≈
    // 326.67.
    return std::max(0.0, (viewport()->width() - (c - 1) * double(kGap)) / c);
}

int ArtworkWorksGrid::rowHeight() const
{
    const int card = _rows.cardHeight ? _rows.cardHeight(int(std::floor(cellWidth()))) : 0;
    return card + _rows.rowBottom;
}

int ArtworkWorksGrid::rowTop(int row) const
{
    // Rows after the first are shifted down by firstRowTop, and cellRect adds it to row 0's card
    // instead. With firstRowTop 20 and rowHeight 250, the cards start at 20, 270, 520 and so on.
    return row == 0 ? 0 : _rows.firstRowTop + row * rowHeight();
}

int ArtworkWorksGrid::contentHeight() const
{
    const int rows = rowCount();
    return rows == 0 ? 0 : _rows.firstRowTop + rows * rowHeight();
}

std::pair<int, int> ArtworkWorksGrid::columnEdges(int viewportWidth, int columns, int column)
{
    const int c = std::max(1, columns);
    const double cell = std::max(0.0, (viewportWidth - (c - 1) * double(kGap)) / c);
    // Both edges are rounded from the same real positions, so the gaps stay near kGap without
    // drift: at width 1000 with 3 columns, column 1 spans 337..663 and column 2 spans 673..1000.
    return {int(std::lround(column * (cell + kGap))), int(std::lround(column * (cell + kGap) + cell))};
}

QRect ArtworkWorksGrid::cellRect(int row, int column) const
{
    const double cell = cellWidth();
    const auto [left, right] = columnEdges(viewport()->width(), _rows.columns, column);
    // Cards are children of the viewport, so the scroll offset is subtracted to move from content
    // to viewport coordinates.
    const int top = rowTop(row) + (row == 0 ? _rows.firstRowTop : 0) - offset();
    const int card = _rows.cardHeight ? _rows.cardHeight(int(std::floor(cell))) : 0;
    return QRect(left, top, right - left, card);
}

QList<QWidget *> ArtworkWorksGrid::builtCards() const
{
    QList<QWidget *> cards;
    QList<int> rows = _built.keys();
    std::sort(rows.begin(), rows.end());
    for (const int row : rows) {
        for (const QPointer<QWidget> &card : _built.value(row)) {
            // A null QPointer is an empty cell, or a card already deleted, and is left out.
            if (card)
                cards.append(card);
        }
    }
    return cards;
}

QList<int> ArtworkWorksGrid::builtRows() const
{
    QList<int> rows = _built.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ArtworkWorksGrid::offset() const { return verticalScrollBar()->value(); }

int ArtworkWorksGrid::maxOffset() const { return verticalScrollBar()->maximum(); }

void ArtworkWorksGrid::jumpTo(int offset) { verticalScrollBar()->setValue(offset); }

void ArtworkWorksGrid::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // std::exchange returns the old flag, so only the first show updates the range and lays out.
    if (std::exchange(_shownOnce, true))
        return;
    updateRange();
    layOutRows();
}

void ArtworkWorksGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The thumb is a child of the area rather than of the viewport; it covers the viewport and is
    // raised above it.
    _thumb->setGeometry(viewport()->geometry());
    _thumb->raise();
    // Cell sizes follow the width: every built card is placed again.
    updateRange();
    layOutRows();
}

void ArtworkWorksGrid::scrollContentsBy(int, int)
{
    _scrolled = true;
    const int now = offset();
    // Direction changes only on a real move, so a relayout at the same offset keeps the last
    // direction for buildAhead.
    if (now != _lastOffset)
        _scrollingUp = now < _lastOffset;
    _lastOffset = now;
    layOutRows();
}

void ArtworkWorksGrid::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    // The maximum is content minus page, so the last row ends at the viewport's bottom: 2400 of
    // content in a 600 viewport gives range 0..1800.
    bar->setPageStep(std::max(1, page));
    bar->setRange(0, std::max(0, contentHeight() - page));
}

void ArtworkWorksGrid::dropRow(int row)
{
    // take removes the row's entry. Hiding takes the card off screen at once, while deleteLater
    // defers its deletion to the event loop.
    for (const QPointer<QWidget> &card : _built.take(row)) {
        if (card) {
            card->hide();
            card->deleteLater();
        }
    }
}

bool ArtworkWorksGrid::rowComplete(int row) const
{
    const auto found = _built.constFind(row);
    // A row counts as complete once it holds a slot per column; empty cells count, because a null
    // entry is appended for them.
    return found != _built.constEnd() && found->size() >= _rows.columns;
}

void ArtworkWorksGrid::buildNextCell(int row)
{
    QList<QPointer<QWidget>> &cards = _built[row];
    const int column = int(cards.size());
    // Row-major index: row 2, column 1 in 3 columns is item 7.
    const std::size_t index = std::size_t(row * _rows.columns + column);
    QWidget *card = nullptr;
    // An item past the end, a null item or a missing factory gives an empty cell, still appended
    // so that later cells keep their columns.
    if (index < _items.size() && !_items[index].is_null() && _factory)
        card = _factory(_items[index], viewport());
    cards.append(card);
    if (card) {
        card->setGeometry(cellRect(row, column));
        card->show();
    }
}

void ArtworkWorksGrid::placeRow(int row)
{
    const QList<QPointer<QWidget>> &cards = _built[row];
    for (int i = 0; i < cards.size(); ++i) {
        if (QWidget *card = cards.at(i))
            card->setGeometry(cellRect(row, i));
    }
}

void ArtworkWorksGrid::buildAhead()
{
    const int rows = rowCount();
    const int below = _lastNeeded + 1;
    const int above = _firstNeeded - 1;
    // The row ahead in the scroll direction is tried first; rows outside the list or already
    // complete are skipped.
    QList<int> targets = _scrollingUp ? QList<int>{above, below} : QList<int>{below, above};
    for (const int row : targets) {
        if (row < 0 || row >= rows || rowComplete(row))
            continue;
        // One real card per turn: empty cells cost nothing and are skipped over.
        const QList<QPointer<QWidget>> &cards = _built[row];
        // Real cards are counted before and after each step, so the loop stops after one more real
        // card, or when the row is full, passing over empty cells in the same turn.
        const qsizetype before = std::count_if(cards.begin(), cards.end(), [](const auto &c) { return !c.isNull(); });
        while (!rowComplete(row)) {
            buildNextCell(row);
            const QList<QPointer<QWidget>> &now = _built[row];
            if (std::count_if(now.begin(), now.end(), [](const auto &c) { return !c.isNull(); }) > before)
                break;
        }
        // After one real card the timer is restarted and the method returns; when every target is
        // complete or out of range, the timer is left stopped.
        _ahead.start();
        return;
    }
}

void ArtworkWorksGrid::layOutRows()
{
    // Only a grid never shown and not visible returns here, leaving _built untouched until
    // showEvent.
    if (!_shownOnce && !isVisible())
        return;
    const int rows = rowCount();
    const int height = rowHeight();
    // With nothing to show, zero height or no width, every built row is dropped.
    if (rows == 0 || height <= 0 || viewport()->width() <= 0) {
        for (const int row : _built.keys())
            dropRow(row);
        return;
    }
    const int top = offset() - kCacheExtent;
    const int bottom = offset() + viewport()->height() + kCacheExtent;
    // With offset 1000, firstRowTop 20 and height 250, top is 680 and first is 660 / 250 = 2; a
    // negative top truncates toward zero and is clamped to row 0.
    const int first = std::clamp((top - _rows.firstRowTop) / height, 0, rows - 1);
    int last = first;
    // Continuing the example with a 600 viewport, bottom is 1920; rowTop(7) = 1770 is inside but
    // rowTop(8) = 2020 is not, so last is 7.
    while (last + 1 < rows && rowTop(last + 1) < bottom)
        ++last;

    // Rows made ahead just past the band are kept, so scrolling back and forth does not remake them.
    const int keepFirst = _scrolled ? first - 1 : first;
    const int keepLast = _scrolled ? last + 1 : last;
    for (const int row : _built.keys()) {
        if (row < keepFirst || row > keepLast)
            dropRow(row);
    }
    _firstNeeded = first;
    _lastNeeded = last;
    // Rows inside the band are completed at once, whatever buildAhead had left unfinished.
    for (int row = first; row <= last; ++row) {
        while (!rowComplete(row))
            buildNextCell(row);
    }
    // Every kept row is placed again, since the offset or the cell width may have changed.
    for (const int row : _built.keys())
        placeRow(row);
    // The timer is only started if idle, so a burst of scroll steps does not reset it.
    if (_scrolled && !_ahead.isActive())
        _ahead.start();
}
