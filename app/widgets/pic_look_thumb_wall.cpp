/*
 * Shows the rows computed by PicLookThumbWallLayout on a content widget that is sized by hand, and
 * creates cell widgets only when needed. A viewport resize calls relayout. When the width has
 * changed, relayout deletes every built cell, recomputes the rows and their tops, and resizes the
 * content. buildVisibleRows then creates widgets for the rows that meet the viewport, and also
 * runs after each scroll. _built records which rows are done, so each row is built at most once
 * per layout.
 */
#include "widgets/pic_look_thumb_wall.h"

#include <QEvent>
#include <QScrollBar>
#include <cmath>

PicLookThumbWall::PicLookThumbWall(Json items, ItemBuilder itemBuilder, double topInset, int perRow, QWidget *parent)
    : QScrollArea(parent), _items(std::move(items)), _itemBuilder(std::move(itemBuilder)), _topInset(topInset),
      _perRow(perRow), _content(new QWidget())
{
    setObjectName(QStringLiteral("picLookThumbWall"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is resized only by relayout, to the total row height, so the scroll range comes
    // from the rows and not from the viewport.
    setWidgetResizable(false);
    setWidget(_content);
    _content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void PicLookThumbWall::setItems(Json items)
{
    _items = std::move(items);
    // Clearing the remembered width makes relayout recompute the rows even when the viewport width
    // has not changed.
    _laidOutWidth = -1;
    relayout();
}

QRectF PicLookThumbWall::rowRect(int row) const
{
    if (row < 0 || row >= _rows.size() || _rows[row].cells.isEmpty())
        return {};
    double width = 0;
    for (const PicLookThumbCell &cell : _rows[row].cells)
        width += cell.width;
    // Gaps go only between cells: three cells 100 wide give 300 + 2 × 6 = 312.
    width += (_rows[row].cells.size() - 1) * PicLookThumbWallLayout::kGap;
    return QRectF(PicLookThumbWallLayout::kSideMargin, _rowTops[row], width, _rows[row].cells.first().height);
}

bool PicLookThumbWall::viewportEvent(QEvent *event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    // The viewport also narrows when the scroll bar appears: lay out for what is visible.
    if (event->type() == QEvent::Resize)
        relayout();
    return handled;
}

void PicLookThumbWall::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    buildVisibleRows();
}

void PicLookThumbWall::relayout()
{
    const int width = viewport()->width();
    // At the same width the rows and their existing cells stay; only rows newly scrolled into view
    // are built.
    if (width == _laidOutWidth)
        return buildVisibleRows();
    _laidOutWidth = width;
    // Cells built for the old width have the wrong sizes, so all of them go before the rows are
    // recomputed.
    for (const QList<QWidget *> &cells : std::as_const(_built))
        qDeleteAll(cells);
    _built.clear();
    _rows = PicLookThumbWallLayout::layout(_perRow, _items, width);
    _rowTops.clear();
    double y = _topInset;
    for (const PicLookThumbRow &row : std::as_const(_rows)) {
        _rowTops.append(y);
        const double height = row.cells.isEmpty() ? 0 : row.cells.first().height;
        y += height + PicLookThumbWallLayout::kRowGap;
    }
    // The total height is topInset plus each row's height and gap, plus kBottom. With topInset 10
    // and two rows 100 high: 10 + 106 + 106 + 20 = 242.
    y += PicLookThumbWallLayout::kBottom;
    _content->resize(width, int(std::ceil(y)));
    buildVisibleRows();
}

void PicLookThumbWall::buildVisibleRows()
{
    if (!_itemBuilder)
        return;
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    for (int i = 0; i < _rows.size(); ++i) {
        if (_built.contains(i) || _rows[i].cells.isEmpty())
            continue;
        const QRectF rect = rowRect(i);
        // Row rectangles are in content coordinates, and the scroll value is the content offset,
        // so a row that is only partly visible is still built.
        if (rect.bottom() < top || rect.top() > bottom)
            continue;
        QList<QWidget *> cells;
        double x = PicLookThumbWallLayout::kSideMargin;
        for (const PicLookThumbCell &cell : std::as_const(_rows[i].cells)) {
            QWidget *widget = _itemBuilder(cell.item, cell.width, cell.height);
            // A null from the builder leaves a hole, but x still advances, so the later cells keep
            // their places.
            if (widget) {
                widget->setParent(_content);
                widget->setGeometry(QRectF(x, rect.top(), cell.width, cell.height).toRect());
                widget->show();
                cells.append(widget);
            }
            x += cell.width + PicLookThumbWallLayout::kGap;
        }
        // The row is recorded even when its list is empty, so the builder is never asked for it
        // again in this layout.
        _built.insert(i, cells);
    }
}
