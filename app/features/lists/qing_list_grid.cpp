/*
 * Wraps an ArtworkWorksGrid in a widget with 20 px side margins and hands it the list screens'
 * content, turning columns, items, card builder and height function into the inner grid's Rows.
 * The layout key it keeps decides whether new content scrolls back to the top.
 */
#include "features/lists/qing_list_grid.h"

#include "features/works/artwork_works_grid.h"
#include "features/lists/qing_list_grid_style.h"

#include <QVBoxLayout>

QingListGrid::QingListGrid(QWidget *parent) : QWidget(parent), _scroller(new ArtworkWorksGrid(this))
{
    setObjectName(QStringLiteral("qingListGrid"));
    _scroller->setObjectName(QStringLiteral("qingListScroller"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(_scroller);
}

Json QingListGrid::asList(const Json &value) { return value.is_array() ? value : Json::array(); }

void QingListGrid::setContent(int columns, const Json &items, ItemBuilder builder, size_t layoutKey,
                              std::function<int(int)> cardHeight)
{
    _columns = std::max(1, columns);
    // The first call is never fresh because _hasKey is still false. After that, key 7 followed by
    // key 9 jumps to the top, while key 7 again keeps the scroll offset.
    const bool freshList = _hasKey && layoutKey != _layoutKey;
    _layoutKey = layoutKey;
    _hasKey = true;
    ArtworkWorksGrid::Rows rows;
    rows.columns = _columns;
    rows.firstRowTop = 0;
    rows.rowBottom = QingListGridStyle::rowMargin();
    rows.cardHeight = std::move(cardHeight);
    _scroller->setContent(asList(items), rows, std::move(builder));
    if (freshList)
        _scroller->jumpTo(0);
}

int QingListGrid::rowCount() const { return _scroller->rowCount(); }

const Json &QingListGrid::items() const { return _scroller->items(); }

QList<QWidget *> QingListGrid::builtCards() const { return _scroller->builtCards(); }
