/*
 * Builds the home screen's bottom menu bar from menu entries read through DataStorage, plus a
 * column of the active entry's visible sub-entries above it. Entries arrive from a first read at
 * construction, timed rereads while the list is empty, menuChange bus events and pops of routes
 * pushed over this page; each list goes through _setEntries, which rebuilds. _rebuild recreates
 * the bar and the column from scratch using the window width, the nav font scale and the banner
 * type, and _relayout fits this widget around both. Presses go to HomeMenuActions by entry key.
 */
#include "features/home/home_center_menu.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "provider/common_datas.h"
#include "provider/list_mode.h"
#include "features/home/bottom_menu_item.h"
#include "features/home/home_menu_actions.h"
#include "features/home/home_menu_bar_chip.h"
#include "features/home/home_menu_font.h"
#include "features/home/home_sub_menu_cell.h"
#include "provider/nav_font_settings.h"
#include "sync/data_storage.h"

#include "widgets/hover_region.h"
#include "widgets/pressable.h"

#include <QEvent>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace {

// The bar's bottom edge sits at 85 % of the parent's height.
constexpr double kMenuHeightShare = 0.85;
// 14.4 px before the nav font scale is applied.
constexpr double kSidePadding = 12 * 1.2;
// Only the alpha is used: round(0.54 × 255) = round(137.7) = 138.
const QColor kDividerColor(0, 0, 0, int(std::lround(0.54 * 255)));
// The synchroniser announces a new menu before it writes the file, so a read right after the
// announcement may still find the old file; one more read follows once the write has landed.
constexpr int kReadAfterWriteMs = 400;
// Rereads 0.4, 1.2 and 3 s after an empty first read; each one is skipped once entries have
// arrived.
const int kEmptyRereadsMs[] = {400, 1200, 3000};

MenuType menuTypeOf(const QString &bannertype)
{
    // A banner type of "1" gives the centred layout; any other value gives the left one.
    return bannertype == QLatin1String("1") ? MenuType::center : MenuType::left;
}

// A developer trace on the standard output.
void trace(const QString &line)
{
    // The flush makes each line appear at once, even when stdout is buffered.
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QList<MenuEntry> visibleChildren(const MenuEntry &entry)
{
    // A missing children list yields an empty list; only children with show == 1 are kept.
    QList<MenuEntry> children;
    for (const MenuEntry &child : entry.children.value_or(QList<MenuEntry>()))
        if (child.show == 1)
            children << child;
    return children;
}

// The keys whose press does something of its own; any other entry only opens its column.
bool actsOnPress(const QString &key)
{
    // Matched exactly; _deliverBottomAction handles this same set of keys.
    static const QStringList acting = {QStringLiteral("recommend"), QStringLiteral("aboutUs"), QStringLiteral("newProducts"),
                                       QStringLiteral("price"), QStringLiteral("filmVideo"), QStringLiteral("qingDan")};
    return acting.contains(key);
}

} // namespace

// parent must be non-null, as its event filter is installed below. _initdata runs first so the
// font type and list mode are ready for the first _rebuild, which builds no bar while the entries
// are still empty.
HomeCenterMenu::HomeCenterMenu(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeCenterMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    _initdata();
    // The listener id is kept so the destructor can remove this exact listener.
    _menuChangeListener = bus().on(QStringLiteral("menuChange"), [this](const Json &) { _onMenuChange(); });
    connect(&NavFontSettings::listenable(), &NavFontSettings::valueChanged, this, [this] { _rebuild(); });
    // Other commonDatas changes are ignored; only a banner type that switches between centred and
    // left layout rebuilds.
    connect(&commonDatas::instance(), &commonDatas::changed, this, [this] {
        if (menuTypeOf(commonDatas::instance().bannertype()) != _menuType)
            _rebuild();
    });
    parent->installEventFilter(this);
    _rebuild();
    auto load = _firstLoad();
    Q_UNUSED(load)
}

// Every listener and the route subscription go with the menu, so a later event cannot reach a
// destroyed one.
HomeCenterMenu::~HomeCenterMenu()
{
    bus().off(QStringLiteral("menuChange"), _menuChangeListener);
    appRouteObserver().unsubscribe(this);
}

void HomeCenterMenu::_initdata()
{
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    // An empty stored font type falls back to "1".
    if (_fontType.isEmpty())
        _fontType = QStringLiteral("1");
    _listMode = SharedHelper::getString(ListMode::kPreference);
}

void HomeCenterMenu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on every show; _subscribeToRouteObserver unsubscribes first, so repeated shows leave
    // one subscription.
    _subscribeToRouteObserver();
}

void HomeCenterMenu::_subscribeToRouteObserver()
{
    Route *route = Navigator::routeOf(this);
    // Only a page route is observed; inside a dialog, or with no route, nothing subscribes.
    if (!route || !route->isPage())
        return;
    appRouteObserver().unsubscribe(this);
    appRouteObserver().subscribe(this, route);
}

void HomeCenterMenu::didPopNext()
{
    // The menu is reread from disk each time a route pushed over this page pops.
    auto reload = _reloadMenuFromDisk();
    Q_UNUSED(reload)
}

QCoro::Task<> HomeCenterMenu::_firstLoad()
{
    QPointer<HomeCenterMenu> self(this);
    auto read = DataStorage::instance().readFileData();
    const std::optional<HomeMenuResult> result = co_await read;
    // The menu may be destroyed while the read is pending, so nothing is touched once self is
    // null.
    if (!self)
        co_return;
    _setEntries(result);
    // Only an empty first result schedules the rereads.
    if (!_entries.isEmpty())
        co_return;
    // On a first start the file is written only when the home data arrives.
    for (int delay : kEmptyRereadsMs) {
        // Each timer uses this as its context, so it is dropped if the menu is destroyed first.
        QTimer::singleShot(delay, this, [this] {
            auto reread = _rereadWhileEmpty();
            Q_UNUSED(reread)
        });
    }
}

// Returns false without reading when entries have already arrived, true after a reload.
QCoro::Task<bool> HomeCenterMenu::_rereadWhileEmpty()
{
    if (!_entries.isEmpty())
        co_return false;
    co_await _reloadMenuFromDisk();
    co_return true;
}

QCoro::Task<> HomeCenterMenu::_reloadMenuFromDisk()
{
    QPointer<HomeCenterMenu> self(this);
    auto read = DataStorage::instance().readFileData();
    const std::optional<HomeMenuResult> result = co_await read;
    if (self)
        self->_setEntries(result);
}

void HomeCenterMenu::_onMenuChange()
{
    auto reload = _reloadMenuFromDisk();
    Q_UNUSED(reload)
    QTimer::singleShot(kReadAfterWriteMs, this, [this] {
        auto again = _reloadMenuFromDisk();
        Q_UNUSED(again)
    });
}

void HomeCenterMenu::_setEntries(const std::optional<HomeMenuResult> &result)
{
    // No result clears the entries, which removes the bar in _buildMenuBottom.
    _entries = result ? result->entries : QList<MenuEntry>();
    // An active index past the new list is cleared, e.g. index 4 after the list shrinks to 3
    // entries, so _buildMenuTop cannot open a slot that no longer exists.
    if (_hover.active() >= _entries.size())
        _hover.clear();
    _rebuild();
}

bool HomeCenterMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Sizes follow the window width and positions follow the parent, so a parent resize rebuilds
    // both.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _rebuild();
    return QWidget::eventFilter(watched, event);
}

QList<BottomMenuItem *> HomeCenterMenu::items() const
{
    QList<BottomMenuItem *> list;
    if (!_bar)
        return list;
    // Dividers are plain QWidgets, so only menu items are found; sorting by x gives left-to-right
    // order, which lines up list index with entry index.
    for (BottomMenuItem *item : _bar->findChildren<BottomMenuItem *>(QString(), Qt::FindDirectChildrenOnly))
        if (!item->isHidden())
            list << item;
    std::sort(list.begin(), list.end(), [](BottomMenuItem *a, BottomMenuItem *b) { return a->x() < b->x(); });
    return list;
}

QWidget *HomeCenterMenu::bar() const { return _bar; }

void HomeCenterMenu::_rebuild()
{
    // Sizes are picked from the top-level window's width, not the parent's.
    _menuSizeEntry = MenuSizeEntry::getMenuSize(window()->width());
    _menuType = menuTypeOf(commonDatas::instance().bannertype());
    if (_subMenu) {
        _subMenu->hide();
        // deleteLater rather than delete, so a rebuild started inside the column's own event
        // handling does not free it mid-call.
        _subMenu->deleteLater();
        _subMenu = nullptr;
        _openSlot = -1;
    }
    // The bar is built first because _buildMenuTop chains the new bar's item to the column.
    _buildMenuBottom();
    _buildMenuTop();
    _relayout();
}

void HomeCenterMenu::_buildMenuBottom()
{
    if (_bar) {
        _bar->hide();
        _bar->deleteLater();
        _bar = nullptr;
    }
    // Without entries no menu shows at all.
    if (_entries.isEmpty())
        return;
    const MenuConfig config = MenuConfig::getMenuConfig(_menuType);
    // A scale of zero or less counts as 1.
    const double s = NavFontSettings::listenable().value().sizeScale > 0 ? NavFontSettings::listenable().value().sizeScale : 1.0;
    const MenuSizeEntry scaled = _menuSizeEntry.scaledLayout(s);
    _bar = new HomeMenuBarChip(config.barColor, config.cornerRadius, this);
    _bar->setObjectName(QStringLiteral("homeCenterMenuBar"));

    const double pad = kSidePadding * s;
    // Font sizes scale by s; the gap comes from the scaled layout. The bar's height is this plus
    // twice the scaled vertical padding.
    const double contentHeight = _menuSizeEntry.cnFontSize * s + scaled.labelGap + _menuSizeEntry.enFontSize * s;
    QPointer<HomeCenterMenu> self(this);
    // x walks left to right: padding, then each item's width plus 1 px per divider. Three 100-px
    // items at scale 1 give 14.4 + 300 + 2 + 14.4 = 330.8, so the bar is 331 px wide.
    double x = pad;
    for (int i = 0; i < _entries.size(); ++i) {
        if (i > 0) {
            auto *divider = new QWidget(_bar);
            divider->setObjectName(QStringLiteral("homeCenterMenuDivider"));
            divider->setAttribute(Qt::WA_StyledBackground);
            divider->setAttribute(Qt::WA_TransparentForMouseEvents);
            divider->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, %1);").arg(kDividerColor.alpha()));
            // Each divider is centred vertically in the content band, below the top padding.
            divider->setGeometry(int(std::lround(x)),
                                 int(std::lround(scaled.paddingV + (contentHeight - scaled.dividerHeight) / 2)), 1,
                                 int(std::lround(scaled.dividerHeight)));
            x += 1;
        }
        auto *item = new BottomMenuItem(
            _entries[i], _menuSizeEntry,
            [self, i] {
                if (self)
                    self->_changeActive(i);
            },
            [self] {
                if (self)
                    self->_changeActive(-1);
            },
            [self, i] {
                if (self)
                    self->_deliverBottomAction(i);
            },
            config.textColor, _fontType, scaled.paddingV, _bar);
        // An entry whose press does nothing shows its column only to a resting pointer; a press
        // from the keyboard or the accessibility tree opens it instead.
        if (!actsOnPress(_entries[i].key) && !visibleChildren(_entries[i]).isEmpty()) {
            // The ButtonMenu role marks the item as opening a menu.
            Pressable::attach(item, QAccessible::ButtonMenu, [self, i] {
                if (self)
                    self->_openSubMenuFromKeys(i);
            });
        }
        item->move(int(std::lround(x)), 0);
        x += scaled.itemWidth;
    }
    _bar->resize(int(std::lround(x + pad)), int(std::lround(2 * scaled.paddingV + contentHeight)));
    _bar->show();
}

// Builds the column only when the active slot is valid and has visible children. The column's
// hover region keeps the slot active while the pointer is inside it and clears it on leaving.
void HomeCenterMenu::_buildMenuTop()
{
    const int slot = _hover.active();
    if (slot < 0 || slot >= _entries.size())
        return;
    const QList<MenuEntry> children = visibleChildren(_entries[slot]);
    if (children.isEmpty())
        return;
    const MenuConfig config = MenuConfig::getMenuConfig(_menuType);
    const double s = NavFontSettings::listenable().value().sizeScale > 0 ? NavFontSettings::listenable().value().sizeScale : 1.0;
    const MenuSizeEntry scaled = _menuSizeEntry.scaledLayout(s);
    QPointer<HomeCenterMenu> self(this);
    auto *column = new HoverRegion([self, slot](bool in) {
        if (self)
            self->_changeActive(in ? slot : -1);
    }, this);
    column->setObjectName(QStringLiteral("homeCenterMenuSubMenu"));
    const int width = int(std::lround(scaled.itemWidth));
    const int cellHeight = int(std::lround(_menuSizeEntry.subCellHeight));
    const QFont font = HomeMenuFont::of(_fontType, _menuSizeEntry.subFontSize);
    int y = 0;
    for (int i = 0; i < children.size(); ++i) {
        const MenuEntry child = children[i];
        auto *cell = new HomeSubMenuCell(child.name, font, {config.barColor, config.hoverColor, config.textColor},
                                         [self, i](bool in) {
                                             if (self)
                                                 self->_hoveredSubIndex = in ? i : -1;
                                         },
                                         [self, child] {
                                             if (self)
                                                 self->_deliverTopAction(child);
                                         },
                                         column);
        cell->setObjectName(QStringLiteral("homeCenterMenuSubCell"));
        cell->setGeometry(0, y, width, cellHeight);
        // Cells stack with a 1-px gap, so n cells make a column n × (cellHeight + 1) + 1 px high.
        y += cellHeight + 1;
    }
    column->resize(width, y + 1);
    column->show();
    _subMenu = column;
    _openSlot = slot;
    // value() returns null when the slot has no visible item, so the chain then gets no bar item.
    _keys.chain(items().value(slot), column);
}

void HomeCenterMenu::_relayout()
{
    QWidget *area = parentWidget();
    if (!area || !_bar) {
        // Without a parent or a bar the widget collapses to nothing, so it cannot catch input.
        setGeometry(0, 0, 0, 0);
        return;
    }
    const double s = NavFontSettings::listenable().value().sizeScale > 0 ? NavFontSettings::listenable().value().sizeScale : 1.0;
    const MenuSizeEntry scaled = _menuSizeEntry.scaledLayout(s);
    const double boxBottom = area->height() * kMenuHeightShare;
    const double barTop = boxBottom - _bar->height();
    const bool centred = _menuType == MenuType::center;
    const double rowWidth = _entries.size() * scaled.itemWidth;
    // Centred: the bar is centred in the parent; left layout: it starts at x = 0.
    const double barX = centred ? (area->width() - _bar->width()) / 2.0 : 0;
    // The item row's width, without padding or dividers, places the column over its slot: a
    // 1200-px parent with three 100-px items gives rowX 450, so slot 1's column starts at 550.
    const double rowX = centred ? (area->width() - rowWidth) / 2.0 : 0;
    // The left bar grows or shrinks evenly about the unscaled bar's centre line.
    const double shift = centred ? 0 : (scaled.barHeight - _menuSizeEntry.barHeight) / 2;
    const QRect barRect(int(std::lround(barX)), int(std::lround(barTop + shift)), _bar->width(), _bar->height());
    QRect united = barRect;
    QRect subRect;
    if (_subMenu) {
        // The column's bottom meets the bar's unshifted top.
        subRect = QRect(int(std::lround(rowX + _openSlot * scaled.itemWidth)), int(std::lround(barTop)) - _subMenu->height(),
                        _subMenu->width(), _subMenu->height());
        united = united.united(subRect);
    }
    // This widget covers both rectangles, and the children are moved relative to its origin; e.g.
    // a column whose top is 200 px above the bar puts the bar at y = 200.
    setGeometry(united);
    _bar->move(barRect.topLeft() - united.topLeft());
    if (_subMenu)
        _subMenu->move(subRect.topLeft() - united.topLeft());
    // Keeps the menu above siblings in the parent.
    raise();
}

void HomeCenterMenu::_changeActive(int index)
{
    _hover.changeActive(index);
}

void HomeCenterMenu::_updateSubMenu()
{
    // Nothing changes when the open column already belongs to the active slot; otherwise only the
    // column is rebuilt, never the bar.
    if (_openSlot == _hover.active() && _subMenu)
        return;
    if (_subMenu) {
        _subMenu->hide();
        _subMenu->deleteLater();
        _subMenu = nullptr;
        _openSlot = -1;
        _hoveredSubIndex = -1;
    }
    _buildMenuTop();
    _relayout();
}

void HomeCenterMenu::_openSubMenuFromKeys(int index)
{
    _changeActive(index);
    _updateSubMenu();
    // Runs after the column is built and chained, so _keys has somewhere to go.
    _keys.enter();
}

void HomeCenterMenu::_deliverBottomAction(int index)
{
    // An index outside the current entries does nothing.
    if (index < 0 || index >= _entries.size())
        return;
    const MenuEntry entry = _entries[index];
    if (entry.key == QLatin1String("recommend")) {
        // Handled before the trace, so a recommend press writes no trace line; a missing shop type
        // id is passed as an empty string.
        HomeMenuActions::goToRecommend(this, entry.sort, entry.shopTypeId.value_or(QString()), false);
        return;
    }
    trace(QStringLiteral("_deliverBottomAction-key:") + entry.key);
    if (entry.key == QLatin1String("aboutUs"))
        HomeMenuActions::goAboutUs(this);
    else if (entry.key == QLatin1String("newProducts"))
        HomeMenuActions::goNewProducts(this);
    else if (entry.key == QLatin1String("price"))
        HomeMenuActions::goPrice(this);
    else if (entry.key == QLatin1String("filmVideo"))
        HomeMenuActions::goFileVideo(this);
    else if (entry.key == QLatin1String("qingDan"))
        _lookQindan();
    // "artWork" only opens its column; other keys do nothing.
}

void HomeCenterMenu::_deliverTopAction(const MenuEntry &child)
{
    trace(QStringLiteral("_deliverTopAction-key:") + child.key);
    // An empty key, or one that HomeMenuActions::worksTypeId cannot map to a works type, does
    // nothing.
    if (child.key.isEmpty())
        return;
    const std::optional<int> typeId = HomeMenuActions::worksTypeId(child.key);
    if (!typeId)
        return;
    trace(QStringLiteral("_deliverTopAction-key:") + child.key + QStringLiteral(",id:") + QString::number(*typeId));
    HomeMenuActions::goArtWork(this, *typeId);
}

void HomeCenterMenu::_lookQindan()
{
    // The menu is passed as a QPointer, along with the list mode cached by _initdata; the returned
    // task is not awaited.
    auto run = HomeMenuActions::lookQindan(QPointer<QWidget>(this), _listMode);
    Q_UNUSED(run)
}
