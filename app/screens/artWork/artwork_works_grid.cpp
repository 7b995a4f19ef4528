/*
 * A virtualised card grid on a scroll area. The vertical bar holds the offset, and layOutRows
 * builds cards through the factory only for rows inside a band around the viewport, keeps them in
 * _built by row, and deletes rows that leave the band. setContent, resizes and every scroll call
 * layOutRows, while updateRange keeps the bar's maximum at content height minus viewport height.
 * Row 0 starts at 0 with its cards firstRowTop lower; row n starts at firstRowTop + n × rowHeight.
 */
#include "screens/artWork/artwork_works_grid.h"

#include "screens/artWork/artwork_scroll_thumb.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

ArtworkWorksGrid::ArtworkWorksGrid(QWidget *parent) : QAbstractScrollArea(parent), _thumb(nullptr)
{
    setObjectName(QStringLiteral("artworkWorksGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid draws its own thumb; the bar only keeps the offset and takes the wheel.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each wheel or arrow step moves the offset 40 pixels.
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    // The thumb reads the same scroll bar the grid lays out by, so it follows every offset change.
    _thumb = new ArtworkScrollThumb(verticalScrollBar(), this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { Q_EMIT scrolled(value); });
}

void ArtworkWorksGrid::setContent(Json items, Rows rows, CardFactory factory)
{
    // Old cards belong to the old items, so they go before the items are replaced.
    for (const int row : _built.keys())
        dropRow(row);
    _items = items.is_array() ? std::move(items) : Json::array();
    _rows = std::move(rows);
    // columns is at least 1 wherever it is read, so rowCount and cellWidth never divide by zero.
    _rows.columns = std::max(1, _rows.columns);
    _factory = std::move(factory);
    updateRange();
    layOutRows();
}

int ArtworkWorksGrid::rowCount() const
{
    const int count = int(_items.size());
    // Ceiling division: 7 items in 3 columns give 3 rows.
    return (count + _rows.columns - 1) / _rows.columns;
}

double ArtworkWorksGrid::cellWidth() const
{
    const int c = _rows.columns;
    // Gaps lie only between columns. Example: width 330 with 3 columns gives (330 − 20) / 3 ≈
    // 103.3.
    return std::max(0.0, (viewport()->width() - (c - 1) * double(kGap)) / c);
}

int ArtworkWorksGrid::rowHeight() const
{
    // Without a cardHeight callback the card is 0 high and a row is just rowBottom.
    const int card = _rows.cardHeight ? _rows.cardHeight(int(std::floor(cellWidth()))) : 0;
    return card + _rows.rowBottom;
}

int ArtworkWorksGrid::rowTop(int row) const
{
    return row == 0 ? 0 : _rows.firstRowTop + row * rowHeight();
}

int ArtworkWorksGrid::contentHeight() const
{
    const int rows = rowCount();
    return rows == 0 ? 0 : _rows.firstRowTop + rows * rowHeight();
}

QRect ArtworkWorksGrid::cellRect(int row, int column) const
{
    const double cell = cellWidth();
    // Both edges are rounded from exact positions, so rounding does not accumulate across columns.
    // Example: cell 103.33, column 1 gives left 113 and right 217.
    const int left = int(std::lround(column * (cell + kGap)));
    const int right = int(std::lround(column * (cell + kGap) + cell));
    // The top is turned into viewport coordinates by subtracting the offset; row 0's cards sit
    // firstRowTop below its top of 0.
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
        // QPointer yields null for a card deleted elsewhere, so such a card is skipped.
        for (const QPointer<QWidget> &card : _built.value(row)) {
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

void ArtworkWorksGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The thumb overlays the viewport, and raise keeps it above the viewport where the cards live.
    _thumb->setGeometry(viewport()->geometry());
    _thumb->raise();
    // Cell sizes follow the width: every built card is placed again.
    updateRange();
    layOutRows();
}

// Cards are re-placed for the new offset instead of the viewport being scrolled.
void ArtworkWorksGrid::scrollContentsBy(int, int)
{
    layOutRows();
}

void ArtworkWorksGrid::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(1, page));
    // A negative difference becomes 0, so content shorter than the viewport cannot scroll.
    // QScrollBar::setRange pulls the current value into the new range, which is how setContent
    // keeps the offset.
    bar->setRange(0, std::max(0, contentHeight() - page));
}

void ArtworkWorksGrid::dropRow(int row)
{
    for (const QPointer<QWidget> &card : _built.take(row)) {
        if (card) {
            // deleteLater waits for the event loop, so the card is hidden now so it does not show
            // until then.
            card->hide();
            card->deleteLater();
        }
    }
}

void ArtworkWorksGrid::layOutRows()
{
    const int rows = rowCount();
    const int height = rowHeight();
    // With no rows, no height or no width nothing can be placed, so every built row is dropped.
    if (rows == 0 || height <= 0 || viewport()->width() <= 0) {
        for (const int row : _built.keys())
            dropRow(row);
        return;
    }
    const int top = offset() - kCacheExtent;
    const int bottom = offset() + viewport()->height() + kCacheExtent;
    // Worked example: offset 1000, firstRowTop 50 and height 200 give top 680, and (680 − 50) /
    // 200 = 3. Any result outside 0 … rows − 1 is clamped into it.
    const int first = std::clamp((top - _rows.firstRowTop) / height, 0, rows - 1);
    int last = first;
    // last extends while the next row starts above the band's bottom edge.
    while (last + 1 < rows && rowTop(last + 1) < bottom)
        ++last;

    // keys() is a copy, so dropRow may take entries from _built while this loop runs.
    for (const int row : _built.keys()) {
        if (row < first || row > last)
            dropRow(row);
    }
    const int c = _rows.columns;
    for (int row = first; row <= last; ++row) {
        auto found = _built.find(row);
        if (found == _built.end()) {
            QList<QPointer<QWidget>> cards;
            for (int i = 0; i < c; ++i) {
                // A slot past the items, a null item or a missing factory stays null, which keeps
                // the later cards in their columns.
                const std::size_t index = std::size_t(row * c + i);
                QWidget *card = nullptr;
                if (index < _items.size() && !_items[index].is_null() && _factory)
                    card = _factory(_items[index], viewport());
                cards.append(card);
            }
            found = _built.insert(row, cards);
        }
        // Rows already built are only moved, since their geometry depends on width and offset.
        for (int i = 0; i < found->size(); ++i) {
            if (QWidget *card = found->at(i)) {
                card->setGeometry(cellRect(row, i));
                card->show();
            }
        }
    }
}
