#pragma once

#include "commons/json_util.h"

#include <QScrollArea>
#include <functional>
#include <vector>

class QHBoxLayout;
class QPushButton;

// The store tabs of the price list and the films: a row that scrolls sideways, one framed tab
// per store, the selected one filled.
class MediaStoreTabBar final : public QScrollArea
{
    Q_OBJECT
public:
    struct Tab
    {
        Json storeid;
        QString storename;
    };
    struct Look
    {
        int height = 42;
        int gap = 30;
        int innerSpace = 22;
        int labelSize = 16;
        QString fontFamily;
    };

    explicit MediaStoreTabBar(std::function<void(const Json &storeid)> onTap, QWidget *parent = nullptr);

    void setTabs(std::vector<Tab> tabs, const Json &selected);
    void setLook(const Look &look);
    // Space before the first tab and after the last.
    void setSideInset(int inset) { setViewportMargins(inset, 0, inset, 0); }
    const std::vector<Tab> &tabs() const { return _tabs; }
    std::vector<QPushButton *> buttons() const { return _buttons; }

    static const QColor kAccent;

protected:
    // An ordinary mouse has only a vertical wheel: it moves the row sideways.
    void wheelEvent(QWheelEvent *event) override;
    // Left and right move the focus between tabs, Enter and Return tap the focused one.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _rebuild();
    void _restyle();

    std::function<void(const Json &)> _onTap;
    std::vector<Tab> _tabs;
    Json _selected;
    Look _look;
    QWidget *_row = nullptr;
    QHBoxLayout *_layout = nullptr;
    std::vector<QPushButton *> _buttons;
};
