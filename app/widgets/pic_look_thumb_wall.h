#pragma once

#include "widgets/pic_look_thumb_wall_layout.h"

#include <QHash>
#include <QScrollArea>
#include <functional>

// All photos of a work as justified rows in a vertical scroll list. Rows are laid out again
// whenever the width changes and their cells are made only when the row comes into view; the
// caller builds each cell and decides what a tap does.
class PicLookThumbWall final : public QScrollArea
{
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget *(const Json &item, double width, double height)>;

    PicLookThumbWall(Json items, ItemBuilder itemBuilder, double topInset, int perRow, QWidget *parent = nullptr);

    void setItems(Json items);
    const QList<PicLookThumbRow> &rows() const { return _rows; }
    // Rows whose cells exist now.
    int builtRowCount() const { return int(_built.size()); }
    QRectF rowRect(int row) const;

protected:
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void buildVisibleRows();

    Json _items;
    ItemBuilder _itemBuilder;
    double _topInset;
    int _perRow;
    QWidget *_content;
    QList<PicLookThumbRow> _rows;
    QList<double> _rowTops;
    QHash<int, QList<QWidget *>> _built;
    int _laidOutWidth = -1;
};
