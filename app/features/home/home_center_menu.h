#pragma once

#include "commons/event_bus.h"
#include "commons/ui/app_route_observer.h"
#include "data/home_menu_result.h"
#include "features/home/home_menu_hover.h"
#include "features/home/home_sub_menu_keys.h"
#include "features/home/menu_config.h"
#include "features/home/menu_size_entry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class BottomMenuItem;
class HomeMenuBarChip;

// The centre and left home menus (banner type other than "0"): a frosted bar of the entries the
// home menu data store reads from "shopInfo.dat", centred and light for banner type "1", at the
// left and dark otherwise, with the works column above an entry while the pointer rests on it.
// Bar items act on the press, works cells on a tap. It covers only its bar and its open column.
class HomeCenterMenu final : public QWidget, public RouteAware
{
    Q_OBJECT
public:
    // parent is the full-window area the menu is placed in; the menu follows its size.
    explicit HomeCenterMenu(QWidget *parent);
    ~HomeCenterMenu() override;

    const QList<MenuEntry> &entries() const { return _entries; }
    int activeIndex() const { return _hover.active(); }
    int hoveredSubIndex() const { return _hoveredSubIndex; }
    MenuType menuType() const { return _menuType; }
    QList<BottomMenuItem *> items() const;
    QWidget *bar() const;
    // The open works column, else null.
    QWidget *subMenu() const { return _subMenu; }

    void didPopNext() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class HomeCenterMenuTestPeer;

    void _initdata();
    QCoro::Task<> _firstLoad();
    // One of the rereads of a first start; true when it read, which it does only while no menu
    // has come yet.
    QCoro::Task<bool> _rereadWhileEmpty();
    QCoro::Task<> _reloadMenuFromDisk();
    void _changeActive(int index);
    void _deliverBottomAction(int index);
    void _deliverTopAction(const MenuEntry &child);
    void _onMenuChange();
    void _setEntries(const std::optional<HomeMenuResult> &result);
    void _updateSubMenu();
    void _openSubMenuFromKeys(int index);
    void _rebuild();
    void _buildMenuBottom();
    void _buildMenuTop();
    void _relayout();
    void _subscribeToRouteObserver();
    void _lookQindan();

    QList<MenuEntry> _entries;
    HomeMenuHover _hover{[this] { _updateSubMenu(); }, [this] { return qint64(_entries.size()) - 1; }};
    HomeSubMenuKeys _keys{[this] { _changeActive(-1); }};
    int _hoveredSubIndex = -1;
    QString _listMode;
    QString _fontType = QStringLiteral("1");
    MenuType _menuType = MenuType::left;
    MenuSizeEntry _menuSizeEntry;
    EventBus::ListenerId _menuChangeListener = 0;
    int _openSlot = -1;

    QPointer<HomeMenuBarChip> _bar;
    QPointer<QWidget> _subMenu;
};
