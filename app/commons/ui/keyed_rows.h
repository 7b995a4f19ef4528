#pragma once

#include "commons/ui/visible_rows.h"

#include <QList>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

// The rows a long list has made for the items around its view, each kept on its item while that
// item stays in view: a scroll hands on only the rows whose items left, so the row a user has
// focused keeps showing the same item, and Tab walks the rows in the items' order however the
// rows were made and handed on. The row holding the keyboard focus stays on its item even once
// the item scrolls out: hiding it would move the focus, and the scroll area would scroll back to
// wherever the focus landed.
template <typename Row>
class KeyedRows final
{
public:
    struct Pass
    {
        // The items to show rows for, and how many items the list holds.
        VisibleRows::Range range;
        int count = 0;
        // A new row for index, a child of the list.
        std::function<Row *(int index)> make;
        // Places the row of index; handedOn tells that it showed no item or another one before.
        std::function<void(Row *row, int index, bool handedOn)> place;
        // Where Tab stops in a row; the row itself when unset.
        std::function<QWidget *(Row *row)> focusOf;
    };

    KeyedRows() = default;
    KeyedRows(const KeyedRows &) = delete;
    KeyedRows &operator=(const KeyedRows &) = delete;

    // Gives every item of the range its row, hands on the rows of items that left, deletes the
    // rows left over and chains the rows for Tab.
    void update(const Pass &pass)
    {
        // The focused row's neighbours stay made beside it, so Tab and Shift+Tab from a row
        // scrolled out go on to the next item rather than to the view.
        const int focused = focusedIndex(pass.count);
        const auto wanted = [&](int index) {
            return (index >= pass.range.first && index < pass.range.end)
                || (focused >= 0 && std::abs(index - focused) <= 1 && index < pass.count);
        };
        std::vector<Row *> spare;
        int focusLost = -1;
        for (auto it = _made.begin(); it != _made.end();) {
            const auto [index, row] = *it;
            if (wanted(index)) {
                ++it;
                continue;
            }
            if (QWidget *focus = focusIn(row)) {
                // Its item is gone. Hidden with the focus, the row would pass it on through the
                // scroll area, which scrolls to wherever it lands; it goes to the row of the
                // nearest item before instead.
                focus->clearFocus();
                focusLost = index;
            }
            row->hide();
            spare.push_back(row);
            it = _made.erase(it);
        }
        bool moved = focusLost >= 0 || !spare.empty();
        const auto give = [&](int index) {
            Row *&row = _made[index];
            const bool handedOn = row == nullptr;
            if (handedOn) {
                moved = true;
                if (spare.empty()) {
                    row = pass.make(index);
                } else {
                    row = spare.back();
                    spare.pop_back();
                }
            }
            pass.place(row, index, handedOn);
            row->show();
        };
        for (int index = std::max(0, focused - 1); focused >= 0 && index <= focused + 1; ++index) {
            if (wanted(index) && (index < pass.range.first || index >= pass.range.end))
                give(index);
        }
        for (int index = pass.range.first; index < pass.range.end; ++index)
            give(index);
        for (Row *row : spare)
            delete row;
        if (moved)
            chain(pass.focusOf);
        if (focusLost >= 0 && !_made.empty()) {
            const auto after = _made.upper_bound(focusLost);
            Row *row = after == _made.begin() ? after->second : std::prev(after)->second;
            stopOf(row, pass.focusOf)->setFocus(Qt::OtherFocusReason);
        }
    }

    // The item row shows, or -1.
    int indexOf(const Row *row) const
    {
        const auto it = std::find_if(_made.begin(), _made.end(), [row](const auto &made) { return made.second == row; });
        return it == _made.end() ? -1 : it->first;
    }
    // The rows of range, in the items' order.
    QList<Row *> rowsOf(VisibleRows::Range range) const
    {
        QList<Row *> rows;
        for (auto it = _made.lower_bound(range.first); it != _made.end() && it->first < range.end; ++it)
            rows.append(it->second);
        return rows;
    }
    QList<Row *> all() const
    {
        QList<Row *> rows;
        for (const auto &made : _made)
            rows.append(made.second);
        return rows;
    }

private:
    // The item whose row holds the keyboard focus, or -1.
    int focusedIndex(int count) const
    {
        for (const auto &[index, row] : _made) {
            if (index < count && focusIn(row))
                return index;
        }
        return -1;
    }
    static QWidget *focusIn(Row *row)
    {
        QWidget *focus = row->window()->focusWidget();
        return focus && (focus == row || row->isAncestorOf(focus)) ? focus : nullptr;
    }
    static QWidget *stopOf(Row *row, const std::function<QWidget *(Row *)> &focusOf)
    {
        return focusOf ? focusOf(row) : row;
    }
    // A row handed on or made late sits where it was first put in the focus chain.
    void chain(const std::function<QWidget *(Row *)> &focusOf)
    {
        QWidget *previous = nullptr;
        for (const auto &made : _made) {
            QWidget *stop = stopOf(made.second, focusOf);
            if (previous)
                QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }

    std::map<int, Row *> _made;
};
