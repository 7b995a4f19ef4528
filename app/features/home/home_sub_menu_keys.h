#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// Lets the keyboard and the accessibility tree reach a home menu's works column, which the
// pointer opens by resting on its item: pressing the item opens the column and moves the focus to
// its first cell, Tab walks the cells between that item and the next, and Escape or the focus
// leaving both closes the column again.
class HomeSubMenuKeys final : public QObject
{
    Q_OBJECT
public:
    // close shuts the column (the menu's active index back to -1).
    explicit HomeSubMenuKeys(std::function<void()> close, QObject *parent = nullptr);

    // For every column built, whoever opened it: its cells follow item in the Tab order.
    void chain(QWidget *item, QWidget *column);
    // The column just chained was opened by a press of its item rather than by the pointer.
    void enter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onFocusChanged(QWidget *now);
    void _leave();

    std::function<void()> _close;
    QPointer<QWidget> _item;
    QPointer<QWidget> _column;
    bool _fromKeys = false;
};
