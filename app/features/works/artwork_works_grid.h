#pragma once

#include "commons/json_util.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <functional>

class ArtworkScrollThumb;

// The vertically scrolling grid of a works screen. Items arrive padded to whole rows; a row's
// cards are made only while the row lies within 320 pixels of the visible area and dropped when
// it leaves it, so a long list costs only what is on screen. Null items are empty cells.
// Once the grid has been scrolled, the row just past either edge of that band is made ahead,
// one card per turn of the event loop, so a frame that brings a row into the band does not pay
// for making its cards.
class ArtworkWorksGrid final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kCacheExtent = 320;
    static constexpr int kGap = 10;

    using CardFactory = std::function<QWidget *(const Json &item, QWidget *parent)>;
    struct Rows
    {
        int columns = 1;
        int firstRowTop = 0;
        int rowBottom = 30;
        // The card height at a cell width.
        std::function<int(int cellWidth)> cardHeight;
    };

    explicit ArtworkWorksGrid(QWidget *parent = nullptr);

    // Drops every card and shows items; the offset is kept (within the new range).
    void setContent(Json items, Rows rows, CardFactory factory);
    const Json &items() const { return _items; }
    int columns() const { return _rows.columns; }
    int rowCount() const;
    double cellWidth() const;
    // The left and right edges of a column's cells in a viewport of that width: cells share the
    // width less the gaps, and each edge falls on the nearest whole pixel.
    static std::pair<int, int> columnEdges(int viewportWidth, int columns, int column);
    int rowTop(int row) const;
    int rowHeight() const;
    int contentHeight() const;

    // The cards made now, in row order (empty cells left out).
    QList<QWidget *> builtCards() const;
    QList<int> builtRows() const;

    int offset() const;
    int maxOffset() const;
    void jumpTo(int offset);
    ArtworkScrollThumb *thumb() const { return _thumb; }

Q_SIGNALS:
    // Every change of the offset.
    void scrolled(int offset);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateRange();
    void layOutRows();
    void dropRow(int row);
    // Appends the row's next card (or empty cell) and places it.
    void buildNextCell(int row);
    bool rowComplete(int row) const;
    void placeRow(int row);
    void buildAhead();
    QRect cellRect(int row, int column) const;

    Json _items = Json::array();
    Rows _rows;
    CardFactory _factory;
    // A row made ahead may hold fewer cells than there are columns until it is finished.
    QHash<int, QList<QPointer<QWidget>>> _built;
    ArtworkScrollThumb *_thumb;
    QTimer _ahead;
    bool _scrolled = false;
    // A grid never shown has no size of its own yet: cards made then would decode their covers
    // for a box and side they never show at.
    bool _shownOnce = false;
    bool _scrollingUp = false;
    int _lastOffset = 0;
    int _firstNeeded = 0;
    int _lastNeeded = -1;
};
