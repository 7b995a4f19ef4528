#pragma once

#include "commons/event_bus.h"
#include "data/shop_type_entry.h"
#include "features/home/home_menu_hover.h"
#include "features/home/home_sub_menu_keys.h"
#include "features/home/menu_size_entry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class HomeMenuBarChip;
class HomeNavItem;

// The classic home menu (banner type "0"): a frosted bar of two-line items at the bottom left of
// the home screen, from the home menu configuration of commonDatas and the shop types, with the
// works sub-menu above the works slot while the pointer rests on the works or a shop-type item.
// It covers only its bar and its open sub-menu, so the backdrop around it keeps its taps.
class HomeMenu final : public QWidget
{
    Q_OBJECT
public:
    // parent is the full-window area the menu is placed in; the menu follows its size.
    explicit HomeMenu(QWidget *parent);
    ~HomeMenu() override;

    int activeIndex() const { return _hover.active(); }
    const QString &listMode() const { return _listMode; }
    // The bar's items, left to right.
    QList<HomeNavItem *> items() const;
    // The upper row's spacer widths in bar order (the works slot counts as a spacer).
    QList<double> spacerWidths() const;
    // The works sub-menu column while open, else null.
    QWidget *subMenu() const { return _subMenu; }
    QWidget *bar() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _changeActive(int index);
    void _goAboutUs();
    void _goNewProducts();
    void _goToRecommend(const ShopTypeEntry &shopType);
    void _goArtWork(int typeId);
    void _goPrice();
    void _goFileVideo();
    void _lookQindan();

    struct Sub
    {
        QString name;
        int typeId;
    };

    void _initdata();
    void _onMenuChange();
    void _rebuild();
    void _buildBar();
    void _updateSubMenu();
    void _openSubMenuFromKeys();
    void _relayout();
    MenuSizeEntry band() const;
    static QList<Sub> visibleSubs();

    HomeMenuHover _hover{[this] { _updateSubMenu(); }, [] { return qint64(100); }};
    HomeSubMenuKeys _keys{[this] { _changeActive(-1); }};
    QString _listMode;
    QString _fontType = QStringLiteral("1");
    MenuSizeEntry _menuSizeEntry;
    EventBus::ListenerId _menuChangeListener = 0;

    QPointer<HomeMenuBarChip> _bar;
    QPointer<HomeNavItem> _worksItem;
    QPointer<QWidget> _subMenu;
};
