/*
 * Ties a menu's works column into keyboard focus. chain puts the column's cells right after their
 * item in the Tab order and filters the cells' keys. enter moves the focus to the first cell and
 * marks the column as opened from the keyboard. While that mark is set, focus moving outside the
 * item and the column closes the column. Escape inside the column closes it and gives the focus
 * back to the item. chain must run for a column before enter can reach it.
 */
#include "features/home/home_sub_menu_keys.h"

#include "features/home/home_sub_menu_cell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

namespace {

QList<HomeSubMenuCell *> cellsOf(const QWidget *column)
{
    QList<HomeSubMenuCell *> cells = column->findChildren<HomeSubMenuCell *>();
    // findChildren returns the cells in no visual order, so they are sorted top to bottom by y;
    // both the Tab chain and the first cell that enter picks rely on this.
    std::sort(cells.begin(), cells.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return cells;
}

} // namespace

HomeSubMenuKeys::HomeSubMenuKeys(std::function<void()> close, QObject *parent)
    : QObject(parent)
    , _close(std::move(close))
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { _onFocusChanged(now); });
}

void HomeSubMenuKeys::chain(QWidget *item, QWidget *column)
{
    _item = item;
    _column = column;
    _fromKeys = false;
    if (!item || !column)
        return;
    // The cells are made after the whole bar; without this Tab would reach them only past its
    // last item.
    QWidget *previous = item;
    for (HomeSubMenuCell *cell : cellsOf(column)) {
        QWidget::setTabOrder(previous, cell);
        cell->installEventFilter(this);
        previous = cell;
    }
}

void HomeSubMenuKeys::enter()
{
    if (!_column)
        return;
    const QList<HomeSubMenuCell *> cells = cellsOf(_column);
    if (cells.isEmpty())
        return;
    _fromKeys = true;
    cells.first()->setFocus(Qt::TabFocusReason);
}

void HomeSubMenuKeys::_onFocusChanged(QWidget *now)
{
    // Only a column entered from the keyboard closes when the focus leaves it; a column opened by
    // the pointer ignores focus changes.
    if (!_fromKeys)
        return;
    if (now && (now == _item || (_column && _column->isAncestorOf(now))))
        return;
    _leave();
}

void HomeSubMenuKeys::_leave()
{
    _fromKeys = false;
    if (_close)
        _close();
}

bool HomeSubMenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && _column
        && _column->isAncestorOf(qobject_cast<QWidget *>(watched))) {
        // Back to the item the column came from; the key never reaches the window, where it
        // would leave full screen.
        const QPointer<QWidget> item = _item;
        _leave();
        if (item)
            item->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
