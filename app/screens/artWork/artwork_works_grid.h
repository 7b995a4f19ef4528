#pragma once

#include "commons/json_util.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>

class ArtworkScrollThumb;

// The vertically scrolling grid of a works screen. Items arrive padded to whole rows; a row's
// cards are made only while the row lies within 320 pixels of the visible area and dropped when
// it leaves it, so a long list costs only what is on screen. Null items are empty cells.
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
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateRange();
    void layOutRows();
    void dropRow(int row);
    QRect cellRect(int row, int column) const;

    Json _items = Json::array();
    Rows _rows;
    CardFactory _factory;
    QHash<int, QList<QPointer<QWidget>>> _built;
    ArtworkScrollThumb *_thumb;
};
