/*
 * Builds the classic home menu as a HomeMenuBarChip holding HomeNavItem widgets side by side and,
 * while the works slot is active, a column of sub-menu cells above it. Pointer enter and exit on
 * items and on the column go to HomeMenuHover, which calls _updateSubMenu once the queued events
 * are delivered, to create or drop the column. _relayout then sizes this widget to the union of
 * bar and column and places both inside it. A parent resize, a "menuChange" bus event or a
 * navigation font change runs _rebuild, which rereads the size band, recreates the bar and
 * discards any open column. Taps go to HomeMenuActions.
 */
#include "features/home/home_menu.h"

#include "commons/storage/shared_helper.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "provider/list_mode.h"
#include "features/home/home_menu_actions.h"
#include "features/home/home_menu_bar_chip.h"
#include "features/home/home_menu_font.h"
#include "features/home/home_nav_item.h"
#include "features/home/home_sub_menu_cell.h"
#include "provider/nav_font_settings.h"
#include "widgets/hover_region.h"
#include "widgets/pressable.h"

#include <QEvent>
#include <QTimer>
#include <cmath>

namespace {

// Shared by every shop-type item and the works item, so resting on any of them makes the works
// slot active.
constexpr int kWorksIndex = 2;
// The bar's bottom edge sits at this share of the parent's height.
constexpr double kMenuHeightShare = 0.85;
// Fills both the bar and each sub-menu cell.
const QColor kBarColor = QColor::fromRgba(0x66333333);

// nameKey and showKey are looked up through commonDatas::homeMenu2; typeId is what a tap on the
// cell passes to goArtWork.
struct SubSpec
{
    QString nameKey;
    QString showKey;
    int typeId;
};

// The works sub-menu top to bottom: 1 … 4, 11 … 16, 21 … 40.
const QList<SubSpec> &subSpecs()
{
    // Built once, on the first call: 4 fixed entries, then 6 for 11 to 16, then 20 for 21 to 40,
    // 30 in all.
    static const QList<SubSpec> specs = [] {
        QList<SubSpec> list = {{QStringLiteral("name_y"), QStringLiteral("name_y_show"), 1},
                               {QStringLiteral("name_k"), QStringLiteral("name_k_show"), 2},
                               {QStringLiteral("name_m"), QStringLiteral("name_m_show"), 3},
                               {QStringLiteral("name_b"), QStringLiteral("name_b_show"), 4}};
        QList<int> ids = {11, 12, 13, 14, 15, 16};
        for (int i = 21; i <= 40; ++i)
            ids << i;
        for (int i : ids)
            list.append({QStringLiteral("name_b%1").arg(i), QStringLiteral("name_b_show%1").arg(i), i});
        return list;
    }();
    return specs;
}

} // namespace

// _initdata runs before the first _rebuild because the items and cells take _fontType from it. The
// parent must not be null, since its event filter is installed here.
HomeMenu::HomeMenu(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    _initdata();
    // The id is kept so the destructor can remove exactly this listener.
    _menuChangeListener = bus().on(QStringLiteral("menuChange"), [this](const Json &) { _onMenuChange(); });
    connect(&NavFontSettings::listenable(), &NavFontSettings::valueChanged, this, [this] { _rebuild(); });
    parent->installEventFilter(this);
    _rebuild();
}

// Every listener goes with the menu, so a later event cannot reach a destroyed one.
HomeMenu::~HomeMenu()
{
    bus().off(QStringLiteral("menuChange"), _menuChangeListener);
}

// A stored font type that is empty falls back to "1", the default family.
void HomeMenu::_initdata()
{
    _listMode = SharedHelper::getString(ListMode::kPreference);
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    if (_fontType.isEmpty())
        _fontType = QStringLiteral("1");
}

void HomeMenu::_onMenuChange() { _rebuild(); }

// The base result is returned, so the parent's resize still goes on to it.
bool HomeMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _rebuild();
    return QWidget::eventFilter(watched, event);
}

// The band comes from the top-level window's width, not from the parent's.
MenuSizeEntry HomeMenu::band() const { return MenuSizeEntry::getMenuSize(window()->width()); }

// Only specs whose show key reads exactly "1" are kept, in subSpecs order, each titled with its
// nameKey value.
QList<HomeMenu::Sub> HomeMenu::visibleSubs()
{
    const commonDatas &datas = commonDatas::instance();
    QList<Sub> subs;
    for (const SubSpec &spec : subSpecs()) {
        if (datas.homeMenu2(spec.showKey) == QLatin1String("1"))
            subs.append({datas.homeMenu2(spec.nameKey), spec.typeId});
    }
    return subs;
}

QList<HomeNavItem *> HomeMenu::items() const
{
    QList<HomeNavItem *> list;
    if (!_bar)
        return list;
    // Hidden items are left out, and the list is sorted by x because the child order is not the
    // visual order.
    for (HomeNavItem *item : _bar->findChildren<HomeNavItem *>(QString(), Qt::FindDirectChildrenOnly))
        if (!item->isHidden())
            list << item;
    std::sort(list.begin(), list.end(), [](HomeNavItem *a, HomeNavItem *b) { return a->x() < b->x(); });
    return list;
}

QWidget *HomeMenu::bar() const { return _bar; }

// Slots in bar order: about us, new products, one per shop type, works, price, video, list. A
// hidden main item counts 0 because _buildBar never creates it; shop types and the list always
// count a full width. With 2 shop types that gives 8 entries, and the works slot is always the
// fourth from the end.
QList<double> HomeMenu::spacerWidths() const
{
    const commonDatas &datas = commonDatas::instance();
    const double width = _menuSizeEntry.itemWidth;
    const auto main = [&](int n) { return datas.name_show(n) == 1 ? width : 0.0; };
    QList<double> widths = {main(1), main(2)};
    for (qsizetype i = 0; i < AppGlobal::instance().shopTypes().size(); ++i)
        widths << width;
    widths << main(3) << main(4) << main(5) << width;
    return widths;
}

void HomeMenu::_rebuild()
{
    // The band is reread first because both the bar and the column are sized from it.
    _menuSizeEntry = band();
    _buildBar();
    // The old column was built for the old band. The hover's active index is kept, so
    // _updateSubMenu reopens the column at the new size if the works slot is still active.
    if (_subMenu) {
        _subMenu->hide();
        _subMenu->deleteLater();
        _subMenu = nullptr;
    }
    _updateSubMenu();
}

void HomeMenu::_buildBar()
{
    // The old bar is hidden at once so it stops drawing and taking input until its deferred
    // delete.
    if (_bar) {
        _bar->hide();
        _bar->deleteLater();
    }
    _bar = new HomeMenuBarChip(kBarColor, 0, this);
    _bar->setObjectName(QStringLiteral("homeMenuBar"));
    // Set again below only when the works item is shown.
    _worksItem = nullptr;

    const commonDatas &datas = commonDatas::instance();
    const MenuSizeEntry bandEntry = _menuSizeEntry;
    // The enter and exit callbacks check this pointer, so a callback that fires after the menu is
    // gone does nothing.
    QPointer<HomeMenu> self(this);
    const auto add = [&](const QString &name, const QString &english, int index, bool divider,
                         std::function<void()> onTap, std::function<void()> onTapDown = {}) {
        auto *item = new HomeNavItem(
            name, english, divider, bandEntry, _fontType, std::move(onTap), std::move(onTapDown),
            [self, index] {
                if (self)
                    self->_changeActive(index);
            },
            [self] {
                if (self)
                    self->_changeActive(-1);
            },
            _bar);
        item->setProperty("menuIndex", index);
        return item;
    };
    // Indices: 0 about us, 1 new products, 2 shop types and works, 3 price, 5 video, 6 list.
    if (datas.name_show(1) == 1)
        add(datas.name(1), datas.name_e(1), 0, true, [this] { _goAboutUs(); });
    if (datas.name_show(2) == 1)
        add(datas.name(2), datas.name_e(2), 1, true, [this] { _goNewProducts(); });
    for (const ShopTypeEntry &type : AppGlobal::instance().shopTypes())
        add(type.name.value_or(QString()), type.englishname.value_or(QString()), kWorksIndex, true,
            [this, type] { _goToRecommend(type); });
    if (datas.name_show(3) == 1) {
        // A tap does nothing: the pointer opens the sub-menu by resting on it. A press from the
        // keyboard or the accessibility tree, which cannot rest, opens it instead.
        _worksItem = add(datas.name(3), datas.name_e(3), kWorksIndex, true, [] {}, [] {});
        Pressable::attach(_worksItem, QAccessible::ButtonMenu, [self] {
            if (self)
                self->_openSubMenuFromKeys();
        });
    }
    if (datas.name_show(4) == 1)
        add(datas.name(4), datas.name_e(4), 3, true, [this] { _goPrice(); });
    if (datas.name_show(5) == 1)
        add(datas.name(5), datas.name_e(5), 5, true, [this] { _goFileVideo(); });
    // The list item is always added, always last, and is the only one without a divider.
    add(QStringLiteral("查看清单"), QStringLiteral("WORKS LIST"), 6, false, [this] { _lookQindan(); });

    // Items are placed edge to edge from x 0. All of them get the same fixed size from the band,
    // so the last item's height is the bar's height.
    int x = 0;
    int height = 0;
    for (HomeNavItem *item : _bar->findChildren<HomeNavItem *>(QString(), Qt::FindDirectChildrenOnly)) {
        item->move(x, 0);
        x += item->width();
        height = item->height();
    }
    _bar->resize(x, height);
    _bar->show();
}

void HomeMenu::_changeActive(int index)
{
    // This only records the index. The column changes later, when the hover reports that the index
    // has settled.
    _hover.changeActive(index);
}

void HomeMenu::_updateSubMenu()
{
    // Shop-type items also set kWorksIndex, but the column opens only while the works item itself
    // is shown.
    const bool open = _hover.active() == kWorksIndex && commonDatas::instance().name_show(3) == 1;
    if (!open && _subMenu) {
        _subMenu->hide();
        _subMenu->deleteLater();
        _subMenu = nullptr;
    }
    if (open && !_subMenu) {
        QPointer<HomeMenu> self(this);
        // The column keeps the works slot active while the pointer is inside it and clears it on
        // leaving. The hover merges leaving an item with entering the column into one report.
        auto *column = new HoverRegion([self](bool in) {
            if (self)
                self->_changeActive(in ? kWorksIndex : -1);
        }, this);
        column->setObjectName(QStringLiteral("homeMenuSubMenu"));
        const MenuSizeEntry b = _menuSizeEntry;
        const int cellHeight = int(std::lround(b.subCellHeight));
        const QFont font = HomeMenuFont::of(_fontType, b.subFontSize);
        int y = 0;
        for (const Sub &sub : visibleSubs()) {
            const int typeId = sub.typeId;
            auto *cell = new HomeSubMenuCell(sub.name, font, {kBarColor, kBarColor, Qt::white}, {}, [self, typeId] {
                if (self)
                    self->_goArtWork(typeId);
            }, column);
            cell->setObjectName(QStringLiteral("homeMenuSubCell"));
            cell->setGeometry(0, y, int(std::lround(b.itemWidth)), cellHeight);
            // Cells are stacked with a 1-pixel gap. For example, cell height 40 with 3 cells ends
            // at y 123, which becomes the column's height.
            y += cellHeight + 1;
        }
        column->resize(int(std::lround(b.itemWidth)), y);
        column->show();
        _subMenu = column;
        _keys.chain(_worksItem, column);
    }
    // Runs on every call, so the widget's geometry always matches what is currently shown.
    _relayout();
}

void HomeMenu::_openSubMenuFromKeys()
{
    // _updateSubMenu is called directly instead of waiting for the deferred report, so the column
    // exists before _keys.enter moves into it.
    _changeActive(kWorksIndex);
    _updateSubMenu();
    _keys.enter();
}

void HomeMenu::_relayout()
{
    QWidget *area = parentWidget();
    // Without a parent or a bar there is nothing to place.
    if (!area || !_bar)
        return;
    const MenuSizeEntry b = _menuSizeEntry;
    const MenuSizeEntry scaled = b.scaledLayout(NavFontSettings::listenable().value().sizeScale);
    const double boxBottom = area->height() * kMenuHeightShare;
    const double barTop = boxBottom - _bar->height();
    // The bar grows or shrinks evenly about the unscaled bar's centre line.
    const double shift = (scaled.barHeight - b.barHeight) / 2;
    QRect barRect(0, int(std::lround(barTop + shift)), _bar->width(), _bar->height());
    QRect united = barRect;
    QRect subRect;
    if (_subMenu) {
        const QList<double> spacers = spacerWidths();
        // Summing the slots before the works slot gives the column's left edge, and the column
        // sits just above the unshifted bar top.
        const qsizetype worksSlot = spacers.size() - 4;
        double x = 0;
        for (qsizetype i = 0; i < worksSlot; ++i)
            x += spacers[i];
        subRect = QRect(int(std::lround(x)), int(std::lround(barTop)) - _subMenu->height(), _subMenu->width(),
                        _subMenu->height());
        united = united.united(subRect);
    }
    // The widget covers only the union, and the children are moved into its coordinates.
    setGeometry(united);
    _bar->move(barRect.topLeft() - united.topLeft());
    if (_subMenu)
        _subMenu->move(subRect.topLeft() - united.topLeft());
    // Keeps the menu above its siblings in the parent area.
    raise();
}

void HomeMenu::_goAboutUs() { HomeMenuActions::goAboutUs(this); }

void HomeMenu::_goNewProducts() { HomeMenuActions::goNewProducts(this); }

void HomeMenu::_goToRecommend(const ShopTypeEntry &shopType)
{
    HomeMenuActions::goToRecommend(this, shopType.sort, shopType.id.value_or(QString()), true);
}

void HomeMenu::_goArtWork(int typeId) { HomeMenuActions::goArtWork(this, typeId); }

void HomeMenu::_goPrice() { HomeMenuActions::goPrice(this); }

void HomeMenu::_goFileVideo() { HomeMenuActions::goFileVideo(this); }

void HomeMenu::_lookQindan()
{
    // The returned task is not awaited. The menu goes in as a QPointer so the action can tell
    // whether the menu has ended.
    auto run = HomeMenuActions::lookQindan(QPointer<QWidget>(this), _listMode);
    Q_UNUSED(run)
}
