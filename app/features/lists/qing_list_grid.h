#pragma once

#include "commons/json_util.h"

#include <QWidget>
#include <functional>

class ArtworkWorksGrid;

// The card grid of the list screens: rows of equal-width cards, 10 px apart, 20 px in from
// either side, each row followed by the row margin; only the rows that scroll into view are
// built. A cell past the end or holding null stays empty at a card's width. A new layout key
// starts a fresh list at the top; new items under the same key keep the offset.
class QingListGrid final : public QWidget
{
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget *(const Json &item, QWidget *parent)>;

    explicit QingListGrid(QWidget *parent = nullptr);

    // A copy of value when it is a list, else an empty list.
    static Json asList(const Json &value);

    // columns below 1 count as 1. cardHeight gives a card's height at a cell width.
    void setContent(int columns, const Json &items, ItemBuilder builder, size_t layoutKey,
                    std::function<int(int)> cardHeight);

    int columns() const { return _columns; }
    int rowCount() const;
    const Json &items() const;
    // The cards built now, in row order.
    QList<QWidget *> builtCards() const;
    ArtworkWorksGrid *scroller() const { return _scroller; }

private:
    ArtworkWorksGrid *_scroller;
    int _columns = 1;
    size_t _layoutKey = 0;
    bool _hasKey = false;
};
