/*
 * The works list screen of one type id reads the shop's menu tree and works files. It turns the
 * level-2 entries of that type into tabs and shows one of three things: the works of the selected
 * tab, category cards for its children, or, in horizontal-nav mode, chips whose work ids filter a
 * cached works list. Every load takes a new token from _dataLoadToken. After each await it stops
 * unless a QPointer to the screen is alive and its token is still the latest, so a newer load or a
 * destroyed screen silently drops older results. Heavy list building runs on QtConcurrent workers,
 * and the UI thread installs the result. _rebuild then syncs header, tabs, chips, grid, compare
 * chrome and layout popup in that order. First-screen cover decodes start early from files
 * _earlyRead prefetched, and bus events for saved works or catalogue logos trigger background
 * reloads or cache evictions.
 */
#include "features/works/art_work.h"

#include "commons/platform/image_srgb_normalizer.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "data/catalogue_record_check.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_loader.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "features/works/art_dialog.h"
#include "features/works/art_work_data.h"
#include "features/works/art_work_early_read.h"
#include "features/works/artwork_grid_cover.h"
#include "features/works/artwork_grid_place.h"
#include "features/works/artwork_cover_arrivals.h"
#include "features/works/artwork_cover_helpers.h"
#include "features/works/artwork_nav_english.h"
#include "features/works/artwork_nav_row.h"
#include "features/works/artwork_nav_tab.h"
#include "features/works/artwork_scroll_thumb.h"
#include "features/works/artwork_work_card.h"
#include "features/works/artwork_works_grid.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_notice.h"
#include "features/compare/artwork_compare_select_bar.h"
#include "commons/ui/screen_targets.h"
#include "provider/animation_effect_settings.h"
#include "features/talk/talk_events.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/header.h"
#include "widgets/image_view.h"
#include "widgets/styled_dialog_styles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <utility>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

// Copied from ArtWorkEarlyRead, so the early reader and this screen look for the same tree file
// name.
const QString kTreeFile = ArtWorkEarlyRead::kTreeFile;
// Text id of the chip that stands for every chip; isAllChip treats a null id the same way.
const QString kAll = QStringLiteral("all");
constexpr int kChipGap = 10;
// The longest the colour check of a list waits for the covers in view.
constexpr qint64 kCoverWaitMs = 3000;
// One frame at about 60 frames a second; the cover wait polls at this step.
constexpr int kFrameMs = 16;

// True for a null id or one whose text is "all", so an unset chip selection and the explicit all
// chip both select the merged work ids.
bool isAllChip(const Json &id)
{
    return id.is_null() || jsonText(id) == kAll;
}

// Takes an integer JSON id as is, or parses the trimmed text of any other id as a 64-bit integer.
// For example " 42 " gives 42 and "42a" gives nullopt, which makes _goDetail skip the work.
std::optional<qint64> workIdNumberOf(const Json &id)
{
    if (id.is_number_integer())
        return id.get<qint64>();
    bool ok = false;
    const qint64 value = jsonText(id).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start and end

ArtWork::ArtWork(qint64 typeId, QWidget *parent)
    : QWidget(parent), _typeId(typeId), _typeIdText(QString::number(typeId)), _datas(commonDatas::instance())
{
    setObjectName(QStringLiteral("ArtWork"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // The covers decode on the image threads, which come up while the page is built.
    ImageLoader::instance();
    // Started before any token exists: _prefetchFirstLoadWorks only begins the early read while
    // _dataLoadToken is still 0, that is before _getDataFirstMenu below takes token 1.
    _startLoad(_prefetchFirstLoadWorks());
    // The compare helper calls _rebuild whenever its state changes. It must exist before
    // _buildPage, which passes it to the page kit and the header.
    _compare = new ArtworkCompareListMixin(this, [this] { _rebuild(); }, kPageName);
    _buildPage();
    // Until the first items are in, there is nothing to scroll: a saved offset waits for them.
    _place = new ArtworkGridPlace(
        _ui.grid, [this] { return !_gridItems.empty() || _dataLoadToken > 1; },
        [this] { return ScreenTargets::isReturnFromViewer(this); }, this);

    // Before the first load, which may install its items before this returns.
    _coverArrivals = new ArtworkCoverArrivals([this](const QString &path) { return _thumbProviders.evictPath(path) > 0; },
                                              [this] { _syncGrid(true); }, this);
    // The first full load takes token 1. The readiness test given to _place treats any token above
    // 1 as ready even while the grid has no items, so a saved offset can apply after a later load.
    _startLoad(_getDataFirstMenu());

    // Resolves the shop folder and reads the font type. Its task is dropped at once and left to
    // run, and it checks the QPointer itself after its wait.
    auto dirInit = _getDirInit();
    Q_UNUSED(dirInit)
    _afterFrame([this] {
        _syncMainNavArrowVisibility();
        _syncTertiaryNavArrowVisibility();
    });

    // The three listener handles are kept so the destructor can unregister exactly these
    // callbacks; each callback captures a raw this.
    _catelogoUpdatedListener = bus().on(QStringLiteral("catelogoUpdated"), [this](const Json &) { _onCatelogoUpdated(); });
    _catelogoImageListener = bus().on(QStringLiteral("catelogoImageRefreshed"),
                                      [this](const Json &payload) { _onCatelogoImageRefreshed(payload); });
    _worksSaveListener = bus().on(QStringLiteral("worksSave"), [this](const Json &) { _onWorksSaved(); });

    ArtworkListKit::followAnimationSetting(this, _ui.grid);
    // Draws the empty page once; every load calls _rebuild again as its data arrives.
    _rebuild();
}

ArtWork::~ArtWork()
{
    // Unregistered first, so no bus callback reaches the screen while its members are being torn
    // down.
    bus().off(QStringLiteral("catelogoUpdated"), _catelogoUpdatedListener);
    bus().off(QStringLiteral("catelogoImageRefreshed"), _catelogoImageListener);
    bus().off(QStringLiteral("worksSave"), _worksSaveListener);
    // Drops the thumbnail providers this screen created through _trackedFileImage before the
    // compare notice is disposed.
    _evictTrackedImages();
    _compare->disposeCompareNotice();
}

// No caller can await a task passed here or learn when it ends, so every effect of a load must
// come from inside the coroutine itself.
void ArtWork::_startLoad(QCoro::Task<> &&task)
{
    // Left to run: every load checks the screen and its token after each wait.
    QCoro::Task<> running = std::move(task);
    Q_UNUSED(running)
}

// A zero-delay single shot bound to this. The step runs after pending events such as layout are
// handled, and it never runs if the screen is destroyed first.
void ArtWork::_afterFrame(std::function<void()> step)
{
    QTimer::singleShot(0, this, std::move(step));
}

QCoro::Task<> ArtWork::_getDirInit()
{
    QPointer<ArtWork> self(this);
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString dir = co_await std::move(resolving);
    if (!self)
        co_return;
    // Only fills _shopDir when no load has set it yet, so this token-less read never overwrites a
    // folder a load stored.
    if (_shopDir.isEmpty())
        _shopDir = dir;
    // The font type from shared settings; cards, tabs and chips pick it up at the _rebuild below.
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    _datas.changeartWorkcate(false);
    _rebuild();
}

QString ArtWork::titleText() const { return jsonText(_title); }

bool ArtWork::isScrolling() const { return _place->isScrolling(); }

ArtDialog *ArtWork::layoutPopup() const { return _popup.dialog.data(); }

// ---------------------------------------------------------------------------------------------
// Load tokens

qint64 ArtWork::_nextDataLoadToken() { return ++_dataLoadToken; }

// True only for the token of the most recent background refresh. A later foreground load leaves
// the stored value alone but gets a different token, so it tests false.
bool ArtWork::_isBackgroundRefreshToken(qint64 token) const
{
    return _backgroundRefreshToken && *_backgroundRefreshToken == token;
}

// The staleness test used after each await: false once the screen is destroyed or any later load
// took a new token. For example, load A takes 3 and the user then switches tabs (token 4); when
// A's read returns, 3 != 4 and A stops.
bool ArtWork::_isLatest(const QPointer<ArtWork> &self, qint64 token)
{
    return self && self->_dataLoadToken == token;
}

// ---------------------------------------------------------------------------------------------
// Full load

QCoro::Task<> ArtWork::_getDataFirstMenu(bool background, bool scrollToTop)
{
    QPointer<ArtWork> self(this);
    // Each call takes the next token, so starting one supersedes every load still in flight.
    const qint64 token = _nextDataLoadToken();
    // Marks this token as a background refresh; _handleDatasMenu, _activateHorizontalTertiary and
    // _handleDatas then keep the current selection or grid.
    if (background)
        _backgroundRefreshToken = token;
    // Counts every pending full load. The scope guard decrements it on any exit, early co_returns
    // included, and only while the screen still exists.
    ++_loadsInFlight;
    const auto done = qScopeGuard([self] {
        if (self)
            --self->_loadsInFlight;
    });
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString dir = co_await std::move(resolving);
    if (!self)
        co_return;
    // The files depend neither on the layout nor on each other: both are read while the page is
    // laid out.
    if (_isLatest(self, token))
        _earlyRead.start(token, dir);

    QCoro::Task<ArtWorkLayoutSettings> loadingLayout = ArtWorkLayoutSettings::load(int(_typeId));
    ArtWorkLayoutSettings layout = co_await std::move(loadingLayout);
    if (!self)
        co_return;
    // The layout is applied and drawn even by a load that has gone stale, because it is this
    // type's saved layout whichever load read it; the token check comes after.
    _layout = layout;
    _rebuild();
    if (!_isLatest(self, token))
        co_return;
    _shopDir = dir;

    const QString treeFile = dir + u'/' + kTreeFile;
    // Without the primary file the backup is not consulted: the tree was never written here.
    if (!QFileInfo(treeFile).isFile())
        co_return;
    // Asks for the tree with the same folder and token the early read was started with.
    QCoro::Task<Json> reading = _earlyRead.tree(dir, token);
    const Json tree = co_await std::move(reading);
    if (!_isLatest(self, token))
        co_return;
    // An empty or non-array tree leaves the tabs and the grid as they were.
    if (!tree.is_array() || tree.empty())
        co_return;
    QCoro::Task<> handling = _handleDatasMenu(tree, token, scrollToTop);
    co_await std::move(handling);
}

QCoro::Task<> ArtWork::_handleDatasMenu(Json tree, qint64 token, bool scrollToTop)
{
    QPointer<ArtWork> self(this);
    Json level2 = Json::array();
    // Finds this screen's type in the tree by comparing ids as text. Its children become the
    // level-2 tabs and its name the title; only the first match counts.
    for (const Json &entry : tree) {
        if (!entry.is_object() || jsonText(artworkField(entry, "id")) != _typeIdText)
            continue;
        level2 = artworkList(entry, "child");
        _title = artworkField(entry, "name");
        _titleEnglish = resolveArtworkNavEnglish(jsonText(_title), _datas.name_e(3), menuRecordEnglish(entry), _typeIdText);
        break;
    }

    // Tabs keep just id, name and the id and name of each child, and non-object entries at either
    // level are dropped. The full level-2 entries stay in level2 for the works load.
    Json tabs = Json::array();
    for (const Json &entry : level2) {
        if (!entry.is_object())
            continue;
        Json children = Json::array();
        for (const Json &child : artworkList(entry, "child")) {
            if (child.is_object())
                children.push_back(Json{{"id", artworkField(child, "id")}, {"name", artworkField(child, "name")}});
        }
        tabs.push_back(Json{{"id", artworkField(entry, "id")}, {"name", artworkField(entry, "name")}, {"child", children}});
    }
    _menuTabs = tabs;

    bool scrollIntoView = false;
    if (!_menuTabs.empty()) {
        const Json firstId = _menuTabs[0]["id"];
        // The current selection is kept when the shared menu choice is -1 (nothing saved) or when
        // a background refresh already has a selection. Otherwise the saved choice wins and the
        // tab row scrolls to it; for example, coming back with menuChooseId 12 selects tab 12.
        const bool keep = _datas.menuChooseId() == -1
                          || (_isBackgroundRefreshToken(token) && !artworkIdsEqual(_selectedMenuId, -1));
        if (keep) {
            if (artworkIdsEqual(_selectedMenuId, -1))
                _selectedMenuId = firstId;
        } else {
            _selectedMenuId = _datas.menuChooseId();
            scrollIntoView = true;
        }
        // A selected id that no tab has, such as a removed category, falls back to the first tab.
        const bool known = std::any_of(_menuTabs.begin(), _menuTabs.end(),
                                       [this](const Json &tab) { return artworkIdsEqual(tab["id"], _selectedMenuId); });
        if (!known)
            _selectedMenuId = firstId;
    }
    // A recommended menu id is applied after the known-tab check and is cleared at once, so it
    // serves this one load only.
    if (!_datas.menuRecommendId().isEmpty()) {
        _selectedMenuId = toStd(_datas.menuRecommendId());
        _datas.changeMenuRecommentId(QString());
        scrollIntoView = true;
    }
    // A tab of works without chips: its covers start decoding before the title and tabs are
    // laid out (a tab with chips starts them once its chip is chosen).
    for (const Json &entry : level2) {
        if (entry.is_object() && artworkIdsEqual(artworkField(entry, "id"), _selectedMenuId)) {
            if (artworkList(entry, "child").empty())
                _prewarmFromEarlyWorks(token, _shopDir, ArtWorkData::_normalizeWorkidsString(artworkField(entry, "workids")));
            break;
        }
    }
    // Lays out the title and tabs before the works are read, so the header is in place while the
    // grid is still loading.
    _rebuild();

    QCoro::Task<> loading = _getDataFirst(level2, token, scrollToTop);
    co_await std::move(loading);
    if (!self)
        co_return;
    // The arrow checks and scrolling the selected tab into view wait a frame, so the tab row has
    // laid out its new items.
    _afterFrame([this, scrollIntoView] {
        _syncMainNavArrowVisibility();
        _syncTertiaryNavArrowVisibility();
        if (scrollIntoView)
            _scrollToSelectedTab();
    });
}

QCoro::Task<> ArtWork::_getDataFirst(Json level2, qint64 token, bool scrollToTop)
{
    QPointer<ArtWork> self(this);
    // Resolves the folder again; only a load that is still the latest after the wait stores it.
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString dir = co_await std::move(resolving);
    if (!_isLatest(self, token))
        co_return;
    _shopDir = dir;
    // A non-array level2 becomes an empty array, so no entry matches and the grid is cleared.
    QCoro::Task<> loading = _loadWorksForSelectedCategory(dir, level2.is_array() ? level2 : Json::array(), token, scrollToTop);
    co_await std::move(loading);
}

// Reads the tree file directly, using the backup file when needed and the shop-type-tree record
// filter, and returns the children of this type's entry. Every miss returns an empty array rather
// than failing.
QCoro::Task<Json> ArtWork::_loadSecondLevelMenus(QString shopDir)
{
    // Taken now: the screen may be gone when the read ends, and its caller checks that.
    const QString typeIdText = _typeIdText;
    const QString treeFile = shopDir + u'/' + kTreeFile;
    if (!QFileInfo(treeFile).isFile())
        co_return Json::array();
    QCoro::Task<Json> reading = RecoveryFileReader::readJsonListWithBackupFallback(
        treeFile, &CatalogueRecordCheck::listFilter<CatalogueRecordCheck::Kind::shopTypeTree>);
    const Json tree = co_await std::move(reading);
    if (!tree.is_array())
        co_return Json::array();
    for (const Json &entry : tree) {
        if (entry.is_object() && jsonText(artworkField(entry, "id")) == typeIdText)
            co_return artworkList(entry, "child");
    }
    co_return Json::array();
}

QCoro::Task<> ArtWork::_loadWorksForSelectedCategory(QString shopDir, Json level2, qint64 token, bool scrollToTop)
{
    QPointer<ArtWork> self(this);
    // Only the first level-2 entry with the selected id is applied. The category context is
    // reported afterwards only if the screen still exists.
    for (const Json &entry : level2) {
        if (!entry.is_object() || !artworkIdsEqual(artworkField(entry, "id"), _selectedMenuId))
            continue;
        if (_isLatest(self, token)) {
            QCoro::Task<> applying = _applySecondLevelCategory(shopDir, entry, token, scrollToTop);
            co_await std::move(applying);
            if (self)
                _trackArtWorkListContext();
        }
        co_return;
    }
    // No entry matches the selection, or level2 is empty: the grid is emptied, but only if this
    // load is still the latest.
    if (_isLatest(self, token)) {
        _setGridItems(Json::array());
        _rebuild();
    }
}

QCoro::Task<> ArtWork::_applySecondLevelCategory(QString shopDir, Json entry, qint64 token, bool scrollToTop)
{
    QPointer<ArtWork> self(this);
    const Json children = artworkList(entry, "child");
    // There are three outcomes. An entry with children in horizontal-nav mode shows chips over a
    // filtered works grid. With children in any other mode, each child becomes a category card.
    // Without children, the works named by the entry's workids fill the grid.
    if (!children.empty() && _layout.tertiaryListMode == ArtWorkLayoutSettings::kHorizontalNav) {
        QCoro::Task<> activating = _activateHorizontalTertiary(shopDir, entry, token, scrollToTop);
        co_await std::move(activating);
        co_return;
    }
    // Removes the chips of an earlier selection and rebuilds before either of the non-chip
    // branches.
    _clearTertiaryNav();
    if (!children.empty()) {
        Json inputs = Json::array();
        for (const Json &child : children) {
            if (!child.is_object())
                continue;
            // The logo name fills nameF, nameH and nameS alike. parentid carries this entry's id,
            // which a category card's tap passes on to the level-3 screen.
            const Json logo = artworkField(child, "shop_logoname");
            inputs.push_back(Json{{"id", artworkField(child, "id")},
                                  {"name", artworkField(child, "name")},
                                  {"nameF", logo},
                                  {"nameH", logo},
                                  {"nameS", logo},
                                  {"title", artworkField(child, "name")},
                                  {"parentid", artworkField(entry, "id")}});
        }
        QCoro::Task<> building = _handleDatas_cate(inputs, token, scrollToTop, shopDir);
        co_await std::move(building);
        co_return;
    }
    // Stored before the read, because _handleDatas hands _workids to the worker to pick the works.
    _workids = ArtWorkData::_normalizeWorkidsString(artworkField(entry, "workids"));
    QCoro::Task<Json> decoding = _earlyRead.works(shopDir, token);
    Json works = co_await std::move(decoding);
    if (!_isLatest(self, token))
        co_return;
    QCoro::Task<> building = _handleDatas(std::move(works), token, scrollToTop, shopDir);
    co_await std::move(building);
}

QCoro::Task<> ArtWork::_activateHorizontalTertiary(QString shopDir, Json entry, qint64 token, bool scrollToTop)
{
    QPointer<ArtWork> self(this);
    Json chips = Json::array();
    for (const Json &child : artworkList(entry, "child")) {
        if (!child.is_object())
            continue;
        // Chip names and workids are stored as plain strings, with workids normalised once here,
        // so switching chips needs no further parsing.
        chips.push_back(Json{{"id", artworkField(child, "id")},
                             {"name", toStd(jsonText(artworkField(child, "name")))},
                             {"workids", toStd(ArtWorkData::_normalizeWorkidsString(artworkField(child, "workids")))}});
    }
    _tertiaryTabs = chips;
    // New chips mean the cached works belong to an earlier tab. Clearing the cache makes
    // _onTertiaryTab ignore taps until the works read below refills it.
    _invalidateTertiaryWorkCache();

    const bool background = _isBackgroundRefreshToken(token);
    // Both are read before they are reset below: the chip choice uses savedChip, and the
    // after-frame step restores savedOffset.
    const QString savedChip = _datas.tertiaryChooseId();
    const double savedOffset = _datas.tertiaryScrollOffset();
    if (!background) {
        // A saved chip and offset serve one foreground load only.
        _datas.changeTertiaryChooseId(kAll);
        if (savedOffset != 0)
            _datas.changeTertiaryScrollOffset(0);
    }

    // Returns a pointer into _tertiaryTabs; it stays valid only until that array is reassigned.
    const auto chipWithId = [this](const Json &id) -> const Json * {
        for (const Json &chip : _tertiaryTabs) {
            if (artworkIdsEqual(chip["id"], id))
                return &chip;
        }
        return nullptr;
    };
    // Choice order: no chips selects all; a background refresh keeps a current chip that still
    // exists; then a saved chip other than all; else the first chip. For example, chips 5 and 7
    // with saved chip "7" select 7, while a saved chip "9" selects 5.
    if (_tertiaryTabs.empty())
        _selectedTertiaryId = toStd(kAll);
    else if (background && !isAllChip(_selectedTertiaryId) && chipWithId(_selectedTertiaryId))
        ; // the refresh keeps the chip in view
    else if (!savedChip.isNull() && savedChip != kAll && chipWithId(toStd(savedChip)))
        _selectedTertiaryId = chipWithId(toStd(savedChip))->at("id");
    else
        _selectedTertiaryId = _tertiaryTabs[0]["id"];

    // The all chip merges every chip's workids through _mergeTertiaryWorkidsIterable. A single
    // chip uses its own list, and an id that no chip has gives empty workids.
    if (isAllChip(_selectedTertiaryId)) {
        QStringList texts;
        for (const Json &chip : _tertiaryTabs)
            texts.append(jsonText(chip["workids"]));
        _workids = ArtWorkData::_mergeTertiaryWorkidsIterable(texts);
    } else {
        const Json *chip = chipWithId(_selectedTertiaryId);
        _workids = chip ? jsonText(chip->at("workids")) : QString();
    }
    // Before the chips are laid out: the covers take longest.
    _prewarmFromEarlyWorks(token, shopDir, _workids);
    _rebuild();

    QCoro::Task<Json> decoding = _earlyRead.works(shopDir, token);
    const Json works = co_await std::move(decoding);
    if (!_isLatest(self, token) || !artworkIdsEqual(_selectedMenuId, artworkField(entry, "id")))
        co_return;
    // The whole works list is cached with the menu id it belongs to. Chip taps rerun _handleDatas
    // on it with other workids instead of reading the file again.
    _tertiaryWorkCache = works;
    _tertiaryWorkCacheMenuId = artworkField(entry, "id");
    QCoro::Task<> building = _handleDatas(_tertiaryWorkCache, token, scrollToTop, shopDir);
    co_await std::move(building);
    if (!self)
        co_return;
    // Restores the chip row's saved scroll position once it is laid out, clamped to the row's
    // current range. For example, 412.6 rounds to 413, and becomes 300 if the bar's maximum is
    // 300.
    _afterFrame([this, savedOffset] {
        _syncTertiaryNavArrowVisibility();
        if (savedOffset != 0 && !_tertiaryTabs.empty()) {
            QScrollBar *bar = _chipRow->scrollBar();
            bar->setValue(std::clamp(int(std::lround(savedOffset)), 0, bar->maximum()));
        }
    });
}

QCoro::Task<> ArtWork::_prefetchFirstLoadWorks()
{
    // The first load's files are read while the page is built, so that a load that finds them
    // in goes on at once and starts the first covers before the screen is shown.
    QPointer<ArtWork> self(this);
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString dir = co_await std::move(resolving);
    // Only when no load has taken a token yet; it then starts the read under token 1, the token
    // the constructor's first full load takes.
    if (self && _dataLoadToken == 0)
        _earlyRead.start(_dataLoadToken + 1, dir);
}

QSize ArtWork::_firstScreenViewport() const
{
    // Only a grid at its top shows the first items.
    if (_ui.grid->isVisible())
        return _ui.grid->offset() == 0 ? _ui.grid->viewport()->size() : QSize();
    // A screen still being made fills the navigator's area once pushed; a screen hidden in a
    // window (under another route) does not guess.
    const Navigator *navigator = _navigatorAboutToShow();
    // A missing or zero-sized navigator gives an empty size, which makes _firstScreenCardCount
    // return 0.
    if (!navigator || navigator->width() <= 0 || navigator->height() <= 0)
        return {};
    return ArtworkListKit::gridSizeIn(_ui, navigator->size());
}

const Navigator *ArtWork::_navigatorAboutToShow() const
{
    // Only a top-level widget that is not yet visible, a screen built but not yet shown, consults
    // the global navigator.
    return isWindow() && !isVisible() ? Navigator::global() : nullptr;
}

int ArtWork::_firstScreenCardCount() const
{
    const QSize view = _firstScreenViewport();
    if (view.width() <= 0 || view.height() <= 0)
        return 0;
    const int columns = std::max(1, _layout.columns);
    const ArtworkWorkCard::Look look = _firstScreenCardLook();
    const ArtworkWorksGrid::Rows rows = ArtworkListKit::gridRows(_layout, look);
    // The cell width is the view width less the gaps between columns, split evenly. For example, a
    // 1000 wide view with 4 columns and a gap of 20 gives (1000 - 60) / 4 = 235.
    const double cell = std::max(0.0, (view.width() - (columns - 1) * double(ArtworkWorksGrid::kGap)) / columns);
    const int rowHeight = rows.cardHeight(int(std::floor(cell))) + rows.rowBottom;
    if (rowHeight <= 0)
        return 0;
    // Partly visible rows count, by rounding the division up. For example, a height of 900,
    // firstRowTop 40 and rowHeight 300 give ceil(860 / 300) = 3 rows. The result is clamped to
    // 1..kMaxFirstScreenRows, then multiplied by the columns.
    const int visibleRows = (std::max(0, view.height() - rows.firstRowTop) + rowHeight - 1) / rowHeight;
    return std::clamp(visibleRows, 1, kMaxFirstScreenRows) * columns;
}

void ArtWork::_prewarmFromEarlyWorks(qint64 token, const QString &shopDir, const QString &workids)
{
    // Null when no early-read works for this token and folder are available. Nothing is prewarmed
    // here then, and _handleDatas tries again once it has the works.
    const std::shared_ptr<Json> works = _earlyRead.worksIfIn(token, shopDir);
    if (!works)
        return;
    // Uses the same workids, field and userPath keys that _handleDatas gives the worker.
    Json input = Json::object();
    input["workids"] = toStd(workids);
    input["field"] = toStd(_coverField());
    input["userPath"] = toStd(shopDir);
    _prewarmFirstScreen(token, *works, input);
}

void ArtWork::_prewarmFirstScreen(qint64 token, const Json &works, const Json &input)
{
    // The covers the first screen shows start decoding now, while the worker makes the whole
    // list; the cards built afterwards join these decodes. The screen tracks each like a card's.
    if (_prewarmedToken == token || _isBackgroundRefreshToken(token))
        return;
    const int count = _firstScreenCardCount();
    if (count > 0) {
        // firstWorkThumbs picks the thumbs of the first count works; _prewarmCovers trims again to
        // the count it computes itself.
        _prewarmCovers(token, ArtWorkData::firstWorkThumbs(works, input, count));
        return;
    }
    if (!_ui.grid->isVisible()) {
        // The files were read while the screen was hidden and no navigator tells the size it
        // will get: until it is shown its grid has no size to tell how many covers the first
        // screen holds, so their decodes wait for that. The works go on to the load, so the
        // covers a screen can hold are kept.
        _pendingPrewarm = PendingPrewarm{
            token, ArtWorkData::firstWorkThumbs(works, input, qsizetype(kMaxFirstScreenRows) * std::max(1, _layout.columns))};
    }
}

void ArtWork::_prewarmCovers(qint64 token, QStringList thumbs)
{
    const int count = _firstScreenCardCount();
    // The count is recomputed: for a pending prewarm, the screen now has a real size, which may
    // hold fewer covers than the list kept for it.
    if (_prewarmedToken == token || count <= 0)
        return;
    // Marked before the decodes start, so a second call for the same token, from _handleDatas or
    // showEvent, does nothing.
    _prewarmedToken = token;
    if (thumbs.size() > count)
        thumbs.resize(count);
    // Each decode also scales the copy its card's cover will draw, for the cell the item lands
    // in, so a card made afterwards draws its cover at once.
    const int columns = std::max(1, _layout.columns);
    const int viewWidth = _firstScreenViewport().width();
    const ArtworkWorkCard::Look look = _firstScreenCardLook();
    for (qsizetype index = 0; index < thumbs.size(); ++index) {
        // An item without a cover file still keeps its position, because its index decides the
        // column of the ones after it.
        if (thumbs[index].isEmpty())
            continue;
        // The column comes from the index modulo the columns; with 3 columns, item 4 is in column
        // 1. Its left and right edges give the width the card's cover will have.
        const auto [left, right] = ArtworkWorksGrid::columnEdges(viewWidth, columns, int(index % columns));
        const QSize cover = ArtworkWorkCard::coverSizeFor(right - left, look);
        // The returned handle is not kept; each decode is left to run on its own.
        auto warming = ImageLoader::instance().precache(
            _trackedFileImage(thumbs[index]), ImageView::copyPlannerFor(cover, ImageView::Fit::cover, devicePixelRatioF()),
            ImageLoader::Urgency::inView);
        Q_UNUSED(warming)
    }
}

ArtworkWorkCard::Look ArtWork::_firstScreenCardLook() const
{
    // The cards of a load are made with the layout's cover aspect as it was when the load began.
    return ArtworkListKit::cardLook(_layout, _layout.coverW, _layout.coverH, _desktopCardTopSpacing(), _fontType);
}

// A layout without a usable cover aspect (either side under 1) falls back to the nameF image key.
QString ArtWork::_coverField() const
{
    if (_layout.coverW < 1 || _layout.coverH < 1)
        return QStringLiteral("nameF");
    return _layout.imageFieldKey();
}

QCoro::Task<> ArtWork::_handleDatas(Json works, qint64 token, bool scrollToTop, std::optional<QString> userPathOverride)
{
    QPointer<ArtWork> self(this);
    // The cover size is taken when the load starts. The cards installed at the end use the aspect
    // this load began with, even if the layout changes while the worker runs.
    const double coverW = _layout.coverW;
    const double coverH = _layout.coverH;
    const QString userPath = userPathOverride.value_or(_shopDir);
    // Counted before the works are moved into input, for the warning below.
    const std::size_t workCount = works.is_array() ? works.size() : 0;
    // Built key by key, the works last: a braced list would copy every work record once more on
    // the UI thread, and so would the object growing its storage after they are in.
    Json input = Json::object();
    input["workids"] = toStd(_workids);
    input["field"] = toStd(_coverField());
    input["columnsPerRow"] = _layout.columns;
    input["userPath"] = toStd(userPath);
    input["workLists"] = std::move(works);
    // The prewarm reads the works already inside input, so no extra copy is made for it.
    _prewarmFirstScreen(token, input["workLists"], input);
    // input is moved into the worker. The result comes back inside a shared_ptr, so the large Json
    // is not copied when the future hands it over.
    QFuture<std::shared_ptr<Json>> working = QtConcurrent::run([input = std::move(input)] {
        return std::make_shared<Json>(ArtWorkData::_artworkHandleDatasWorker(input));
    });
    // Moves the list out of the shared object instead of copying it.
    Json result = std::move(*co_await working);
    if (!_isLatest(self, token))
        co_return;
    // A background refresh that finds nothing for the ids in view (a works file caught empty or
    // half written) keeps the grid the salesperson is looking at.
    if (result.empty() && _isBackgroundRefreshToken(token) && !_workids.trimmed().isEmpty() && !_gridItems.empty()) {
        AppLogger::warn(ArtWorkData::kTag, QStringLiteral("skip_empty_bg_refresh workids=%1 works=%2")
                                               .arg(_workids.size())
                                               .arg(workCount));
        co_return;
    }
    _installGridItems(result, coverW, coverH, scrollToTop);
}

QCoro::Task<> ArtWork::_handleDatas_cate(Json inputs, qint64 token, bool scrollToTop, QString shopDir)
{
    QPointer<ArtWork> self(this);
    const double coverW = _layout.coverW;
    const double coverH = _layout.coverH;
    const Json input{{"workLists", std::move(inputs)},
                     {"field", toStd(_coverField())},
                     {"columnsPerRow", _layout.columns},
                     {"userPath", toStd(shopDir)}};
    // The category worker runs on the thread pool with its own copy of input; no first-screen
    // prewarm is started for category cards.
    QFuture<Json> working = QtConcurrent::run(&ArtWorkData::_artworkHandleDatasCateWorker, input);
    Json result = co_await working;
    if (!_isLatest(self, token))
        co_return;
    _installGridItems(result, coverW, coverH, scrollToTop);
}

// Every change of items bumps _gridItemsVersion for the grid sync. It also hands the items to
// cover arrivals, whose callbacks evict a stale thumbnail and force a grid sync when a cover file
// turns up later.
void ArtWork::_setGridItems(Json items)
{
    _gridItems = std::move(items);
    ++_gridItemsVersion;
    _coverArrivals->track(_gridItems, _shopDir);
}

void ArtWork::_installGridItems(Json items, double coverW, double coverH, bool scrollToTop)
{
    // The cover size stored with the items is the one taken when their load began. _makeCard and
    // _syncGrid read these fields, not _layout.
    _coverWidth = coverW;
    _coverHeight = coverH;
    _setGridItems(std::move(items));
    _rebuild();
    // Scrolls only after the rebuild, so the grid already holds the new items.
    if (scrollToTop)
        _place->_scrollWorkGridToTop();
    // The sRGB check is started and left to run; it first waits for the covers in view.
    auto checking = _ensureListCoverThumbsSrgb(_gridItems);
    Q_UNUSED(checking)
}

QCoro::Task<> ArtWork::_ensureListCoverThumbsSrgb(Json items)
{
    QPointer<ArtWork> self(this);
    // Only thumb files named by the items are checked; an empty list means nothing to do.
    const QStringList paths = ImageSrgbNormalizer::thumbPathsFromListItems(items);
    if (paths.isEmpty())
        co_return;
    // Checking every file of a long list costs the UI thread a step per file: it waits until the
    // covers in view are drawn (a converted file is redrawn all the same).
    QCoro::Task<> waiting = _waitForBuiltCovers();
    co_await std::move(waiting);
    if (!self)
        co_return;
    QCoro::Task<QStringList> normalizing = ImageSrgbNormalizer::ensureNormalizedMany(paths);
    const QStringList changed = co_await std::move(normalizing);
    if (!self || changed.isEmpty())
        co_return;
    // Evicts both this screen's provider and the loader's cache for each converted file, so the
    // forced sync decodes the new file.
    for (const QString &path : changed)
        _evictThumbProvidersForPath(path);
    // The cards still hold the old pictures; new ones decode the converted files.
    _syncGrid(true);
}

QCoro::Task<> ArtWork::_waitForBuiltCovers()
{
    QPointer<ArtWork> self(this);
    const auto loading = [this] {
        const QList<QWidget *> cards = _ui.grid->builtCards();
        return std::any_of(cards.begin(), cards.end(), [](QWidget *widget) {
            const auto *card = qobject_cast<ArtworkWorkCard *>(widget);
            return card && card->cover() && card->cover()->imageView()->state() == ImageView::State::loading;
        });
    };
    QElapsedTimer waited;
    waited.start();
    bool waitedForCovers = false;
    // Polls once a frame while any built card's cover is still loading, for at most kCoverWaitMs.
    // For example, covers that finish after 240 ms end the wait after about 15 polls.
    while (self && loading() && waited.elapsed() < kCoverWaitMs) {
        waitedForCovers = true;
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(kFrameMs));
        co_await std::move(pause);
    }
    // Covers that just arrived are drawn in the next frame.
    if (self && waitedForCovers) {
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(kFrameMs));
        co_await std::move(pause);
    }
}

// ---------------------------------------------------------------------------------------------
// Reloads

QCoro::Task<> ArtWork::readFile()
{
    // Reloads the current selection under a fresh token, without scrolling the grid to the top.
    QPointer<ArtWork> self(this);
    const qint64 token = _nextDataLoadToken();
    QCoro::Task<> reading = _readSelected(self, token, false);
    co_await std::move(reading);
}

QCoro::Task<> ArtWork::_changeTabs(Json id)
{
    // A tap on the tab that is already selected does nothing.
    if (artworkIdsEqual(id, _selectedMenuId))
        co_return;
    QPointer<ArtWork> self(this);
    const qint64 token = _nextDataLoadToken();
    _selectedMenuId = id;
    // The cache and grid are cleared at once, so the old tab's works are not shown while the new
    // ones are read.
    _invalidateTertiaryWorkCache();
    _setGridItems(Json::array());
    _rebuild();

    QCoro::Task<> reading = _readSelected(self, token, true);
    co_await std::move(reading);
}

// The shop folder, the level-2 menus, then the works of the selected category, under one token.
QCoro::Task<> ArtWork::_readSelected(QPointer<ArtWork> self, qint64 token, bool scrollToTop)
{
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString dir = co_await std::move(resolving);
    if (!_isLatest(self, token))
        co_return;
    _shopDir = dir;
    // Re-reads the tree rather than using _menuTabs, because the works load needs the full level-2
    // entries with their children and workids.
    QCoro::Task<Json> menus = _loadSecondLevelMenus(dir);
    const Json level2 = co_await std::move(menus);
    if (!_isLatest(self, token))
        co_return;
    QCoro::Task<> loading = _loadWorksForSelectedCategory(dir, level2, token, scrollToTop);
    co_await std::move(loading);
}

void ArtWork::_onTertiaryTab(const Json &id)
{
    // Chip taps work only in horizontal-nav mode, and only while the cache holds the works of the
    // selected tab; until the read fills it, taps are ignored.
    if (_layout.tertiaryListMode != ArtWorkLayoutSettings::kHorizontalNav || !_isTertiaryWorkCacheValid())
        return;
    const Json *chip = nullptr;
    for (const Json &candidate : _tertiaryTabs) {
        if (artworkIdsEqual(candidate["id"], id)) {
            chip = &candidate;
            break;
        }
    }
    if (!chip)
        return;
    _workids = jsonText(chip->at("workids"));
    // A new token, so a build still running for the previous chip is discarded when it returns.
    const qint64 token = _nextDataLoadToken();
    // Stored as the shared chip choice, which a later foreground load restores.
    _datas.changeTertiaryChooseId(jsonText(id));
    _selectedTertiaryId = chip->at("id");
    _rebuild();
    // Rebuilds from the cached works with this chip's workids and scrolls the grid to the top.
    _startLoad(_handleDatas(_tertiaryWorkCache, token, true, _shopDir));
    _afterFrame([this] { _syncTertiaryNavArrowVisibility(); });
}

// ---------------------------------------------------------------------------------------------
// Chips and the works cache

void ArtWork::_clearTertiaryNav()
{
    // Resets to no chips with the all id, so the chip row hides and _desktopCardTopSpacing returns
    // its smaller value.
    _tertiaryTabs = Json::array();
    _selectedTertiaryId = toStd(kAll);
    _invalidateTertiaryWorkCache();
    _rebuild();
    _afterFrame([this] { _syncTertiaryNavArrowVisibility(); });
}

void ArtWork::_invalidateTertiaryWorkCache()
{
    _tertiaryWorkCache = Json::array();
    _tertiaryWorkCacheMenuId = Json();
}

// Valid only while the cache is non-empty and tied to a menu id that is still the selected tab.
bool ArtWork::_isTertiaryWorkCacheValid() const
{
    return !_tertiaryWorkCache.empty() && !_tertiaryWorkCacheMenuId.is_null()
           && artworkIdsEqual(_tertiaryWorkCacheMenuId, _selectedMenuId);
}

// ---------------------------------------------------------------------------------------------
// Bus

void ArtWork::_onWorksSaved()
{
    // A background refresh that keeps the scroll position and, through its background token, the
    // current selection and grid.
    _startLoad(_getDataFirstMenu(true, false));
}

void ArtWork::_onCatelogoUpdated()
{
    // Drops every cached thumbnail whose key contains the logo folder before reloading, so changed
    // logos decode afresh.
    _thumbProviders.evictWhere([](const QString &key) { return key.contains(ArtWorkData::kLogoFolder); });
    _startLoad(_getDataFirstMenu(true, false));
}

void ArtWork::_onCatelogoImageRefreshed(const Json &payload)
{
    const QString name = jsonText(payload);
    if (name.isEmpty())
        return;
    // The leading '/' and the trailing '|' stop one name from matching another. For a.png, the
    // fragment is found in a key for a.png but not in one for ba.png or a.png.bak.
    const QString fragment = u'/' + ArtWorkData::kLogoFolder + u'/' + name + u'|';
    // Syncs the grid only when some cached picture was actually dropped.
    if (_thumbProviders.evictWhere([&fragment](const QString &key) { return key.contains(fragment); }) > 0)
        _syncGrid(true);
}

// ---------------------------------------------------------------------------------------------
// Talk

QString ArtWork::_listCategoryLabel() const
{
    // The trimmed name of the selected tab, or empty when no tab has the selected id.
    for (const Json &tab : _menuTabs) {
        if (artworkIdsEqual(tab["id"], _selectedMenuId))
            return jsonText(tab["name"]).trimmed();
    }
    return {};
}

void ArtWork::_trackArtWorkListContext()
{
    // Reported only when the selected tab has a name.
    const QString label = _listCategoryLabel();
    if (label.isEmpty())
        return;
    TalkEvents::click(QStringLiteral("当前作品列表"), jsonText(_selectedMenuId), QStringLiteral("artwork"), Json::object(),
                      kPageName, label);
}

// ---------------------------------------------------------------------------------------------
// Leaving the grid

void ArtWork::_onWorkCardTap(const Json &item)
{
    // In compare mode, a tap toggles the work's selection instead of opening it.
    if (_compare->compareMode()) {
        _compare->toggleCompareItem(item);
        return;
    }
    _goDetail(artworkField(item, "id"), artworkField(item, "title"));
}

void ArtWork::_goDetail(const Json &id, const Json &title)
{
    const std::optional<qint64> workId = workIdNumberOf(id);
    if (!workId) {
        // The viewer opens works by a whole-number id; anything else cannot be shown.
        AppLogger::warn(ArtWorkData::kTag, QStringLiteral("open_work_skipped id=%1").arg(jsonText(id)));
        return;
    }
    TalkEvents::click(QStringLiteral("查看作品"), jsonText(id), QStringLiteral("work"), Json::object(), kPageName,
                      TalkEvents::titleOf(title));
    // Saves the grid offset, the selected tab and, in horizontal-nav mode, the chip and the chip
    // row's offset to the shared data. The next load reads them back to restore the view.
    _datas.changeScrollTop(_ui.grid->offset());
    _datas.changeMenuChooseId(artworkWholeNumber(_selectedMenuId));
    _datas.changeChooseText(QString());
    if (_layout.tertiaryListMode == ArtWorkLayoutSettings::kHorizontalNav) {
        _datas.changeTertiaryChooseId(jsonText(_selectedTertiaryId));
        if (!_tertiaryTabs.empty())
            _datas.changeTertiaryScrollOffset(_chipRow->scrollBar()->value());
    }
    // Replaces this route with the viewer for the numeric work id.
    ArtworkListKit::replaceRoute(this, ScreenTargets::picLook(*workId, kDetailsFile));
}

void ArtWork::_goWorkCate(qint64 typeId, const Json &parentId, const Json &cateId, const Json &title)
{
    TalkEvents::click(QStringLiteral("进入作品分类"), jsonText(cateId), QStringLiteral("artwork"), Json::object(), kPageName,
                      TalkEvents::titleOf(title));
    // Records the route name and the parent id as a whole number in the shared data before the
    // route is replaced.
    _datas.changeRouteName(QStringLiteral("artWorkcate"));
    _datas.changeArtWorkCateId(artworkWholeNumber(parentId));
    // The level-3 screen matches both ids by their text, so they go as read.
    ArtworkListKit::replaceRoute(this, ScreenTargets::artWorkCate(typeId, cateId, parentId));
}

// ---------------------------------------------------------------------------------------------
// Grid

int ArtWork::_gridThumbDecodeMaxSide() const
{
    // The decode limit follows the window width. A shown screen uses its own window, a screen
    // about to be shown uses the navigator's window, and with no window it falls back to the
    // screen's own width.
    const QWidget *top = window();
    if (const Navigator *navigator = _navigatorAboutToShow())
        top = navigator->window();
    const double width = top ? top->width() : this->width();
    return artworkListThumbDecodeMaxSide(_layout.columns, devicePixelRatioF(), width);
}

// Cards sit lower, 20 instead of 8, when the chip row is shown above the grid.
int ArtWork::_desktopCardTopSpacing() const
{
    const bool chips = _layout.tertiaryListMode == ArtWorkLayoutSettings::kHorizontalNav && !_tertiaryTabs.empty();
    return chips ? 20 : 8;
}

ImageSource ArtWork::_trackedFileImage(const QString &file)
{
    // Every card and prewarm image goes through _thumbProviders, so eviction by path or key
    // reaches both.
    return _thumbProviders.fileImage(file, _gridThumbDecodeMaxSide());
}

void ArtWork::_evictTrackedImages() { _thumbProviders.evictAll(); }

void ArtWork::_evictThumbProvidersForPath(const QString &path)
{
    if (path.isEmpty())
        return;
    _thumbProviders.evictPath(path);
    // The loader's own cache entry for the file is dropped too, so the next decode cannot reuse
    // the old picture.
    ImageLoader::instance().evict(ImageSource::file(path));
}

std::optional<QString> ArtWork::_coverFileOf(const Json &item, bool category) const
{
    const QString thumb = jsonText(artworkField(item, "_thumb"));
    if (!thumb.isEmpty())
        return thumb;
    // The worker found no file; one may have arrived since. Refused names stay refused, quietly:
    // the worker logged them.
    if (category)
        return ArtWorkData::logoThumbPath(_shopDir, jsonText(artworkField(item, "url")), false);
    return ArtWorkData::workThumbPath(_shopDir, jsonText(artworkField(item, "id")), jsonText(artworkField(item, "url")),
                                      jsonText(artworkField(item, "urlYuan")), false);
}

QWidget *ArtWork::_makeCard(const Json &item, QWidget *parent)
{
    // Items from the category worker carry iscate "1". They take a logo cover, and their tap opens
    // the level-3 screen instead of the viewer.
    const bool category = jsonText(artworkField(item, "iscate")) == u"1";
    const std::optional<QString> file = _coverFileOf(item, category);
    std::optional<ImageSource> source;
    if (file)
        source = _trackedFileImage(*file);
    // Uses the cover size stored with the installed items, not the live layout, so each card
    // matches the load it came from.
    const ArtworkWorkCard::Look look =
        ArtworkListKit::cardLook(_layout, _coverWidth, _coverHeight, _desktopCardTopSpacing(), _fontType);
    QPointer<ArtWork> self(this);
    // The callbacks hold a QPointer, so a card that outlives the screen calls nothing.
    auto onHover = [self](const Json &id) {
        if (self)
            self->_changeId(id);
    };
    std::function<void(const Json &)> onTap;
    if (category) {
        onTap = [self](const Json &tapped) {
            if (self)
                self->_goWorkCate(self->_typeId, artworkField(tapped, "parentid"), artworkField(tapped, "id"), artworkField(tapped, "title"));
        };
    } else {
        onTap = [self](const Json &tapped) {
            if (self)
                self->_onWorkCardTap(tapped);
        };
    }
    return ArtworkListKit::makeCard(item, source, look, !category, _hoverId, *_compare, onHover, onTap, parent);
}

void ArtWork::_changeId(const Json &id)
{
    // Hover changes only restyle the built cards; the grid is not rebuilt.
    if (id == _hoverId)
        return;
    _hoverId = id;
    ArtworkListKit::syncCardHover(_ui.grid, _hoverId);
}

// ---------------------------------------------------------------------------------------------
// Page

QColor ArtWork::_navAccent() const { return _layout.navAccentColor(); }

void ArtWork::_buildPage()
{
    QPointer<ArtWork> self(this);
    // The items getter returns an empty array once the screen is gone.
    _ui = ArtworkListKit::buildPage(
        this, QStringLiteral("artWork"), _menuShowRight, _compare,
        [self](bool open) {
            if (self)
                self->_changeMenuShowRight(open);
        },
        [self] { return self ? self->_gridItems : Json::array(); });

    // The chip row is inserted just under the main tab box and starts hidden; _syncChips shows it
    // only in horizontal-nav mode with chips.
    _chipBox = new QWidget(_ui.page);
    auto *chipLayout = new QVBoxLayout(_chipBox);
    chipLayout->setContentsMargins(0, 2, 0, 4);
    _chipRow = new ArtworkNavRow(34, kChipGap, false, _chipBox);
    _chipRow->setObjectName(QStringLiteral("artWorkChipRow"));
    chipLayout->addWidget(_chipRow);
    _chipBox->hide();
    _ui.column->insertWidget(_ui.column->indexOf(_ui.tabBox) + 1, _chipBox);

    // Whenever a row reports that its arrows changed, the arrow state is synced again.
    connect(_ui.tabRow, &ArtworkNavRow::arrowsVisibleChanged, this, [this] { _syncMainNavArrowVisibility(); });
    connect(_chipRow, &ArtworkNavRow::arrowsVisibleChanged, this, [this] { _syncTertiaryNavArrowVisibility(); });
}

// Every part is resynced on each call. _syncChips rebuilds its chips only when their key changes,
// and the grid is not forced here.
void ArtWork::_rebuild()
{
    _syncHeader();
    _syncTabs();
    _syncChips();
    _syncGrid();
    _syncCompare();
    _syncPopup();
}

void ArtWork::_syncHeader()
{
    QPointer<ArtWork> self(this);
    ArtworkListKit::HeaderSpec spec;
    spec.title = titleText();
    spec.englishTitle = _titleEnglish;
    spec.accent = _navAccent();
    spec.onMenu = [self](bool open) {
        if (self)
            self->_changeMenuShowRight(open);
    };
    spec.onLayout = [self] {
        if (self)
            self->_changeZuopin();
    };
    // Compare needs the works grid, which the category cards of the cover mode replace.
    if (_layout.tertiaryListMode == ArtWorkLayoutSettings::kHorizontalNav)
        spec.compare = _compare;
    ArtworkListKit::syncHeader(_ui, _header, _headerKey, spec);
}

ArtworkListKit::IdAction ArtWork::_guarded(NavTabAction action)
{
    QPointer<ArtWork> self(this);
    // Wraps a member action so it runs only while the screen exists; the action is moved into the
    // lambda.
    return [self, action = std::move(action)](const Json &id) {
        if (self)
            std::invoke(action, *self, id);
    };
}

void ArtWork::_syncTabs()
{
    ArtworkListKit::syncTabRow(_ui.tabRow, _tabsKey, _menuTabs, _layout, _fontType, QStringLiteral("artWorkTab"),
                               _guarded(&ArtWork::_setNavTabHover), _guarded([](ArtWork &screen, const Json &id) {
                                   auto switching = screen._changeTabs(id);
                                   Q_UNUSED(switching)
                               }));
    // The selected and hovered tabs are marked on every call, even when the row's items are
    // unchanged.
    ArtworkListKit::markTabs(_ui.tabRow, _selectedMenuId, _navHoverId);
    ArtworkListKit::layOutPage(_ui, this);
}

void ArtWork::_syncChips()
{
    const bool shown = _layout.tertiaryListMode == ArtWorkLayoutSettings::kHorizontalNav && !_tertiaryTabs.empty();
    _chipBox->setVisible(shown);
    const double fontSize = _layout.titleFontSize;
    // The key joins accent, font size, corner radius, font type and each chip's id and name with
    // NUL separators. Chips are rebuilt only when one of these changes; selection and hover go
    // through markTabs instead.
    QStringList parts{_layout.navAccentHex, QString::number(fontSize), QString::number(_layout.navCornerBorderRadius()), _fontType};
    for (const Json &chip : _tertiaryTabs)
        parts << jsonText(chip["id"]) << jsonText(chip["name"]);
    const QString key = parts.join(QChar(0));
    if (key != _chipsKey) {
        _chipsKey = key;
        // Row height is the font size plus 16, kept within 34..72; for example 13 gives 34, 24
        // gives 40 and 70 gives 72.
        const int rowHeight = int(std::lround(std::clamp(fontSize + 16, 34.0, 72.0)));
        _chipRow->setRowHeight(rowHeight);
        _chipRow->setAccent(_navAccent());
        ArtworkNavTab::Style style;
        style.font = ArtworkListKit::displayFont(_fontType, fontSize, 600);
        style.accent = _navAccent();
        style.height = rowHeight;
        style.paddingX = 10;
        style.paddingY = 4;
        style.radius = _layout.navCornerBorderRadius();
        style.borderSelected = 0.5;
        style.borderOther = 0.32;
        _chipRow->setItems(ArtworkListKit::makeNavTabs(_tertiaryTabs, style, QStringLiteral("artWorkChip"),
                                                       _guarded(&ArtWork::_setTertiaryTabHover),
                                                       _guarded(&ArtWork::_onTertiaryTab)));
    }
    ArtworkListKit::markTabs(_chipRow, _selectedTertiaryId, _tertiaryHoverId);
    // Side margins are 2% of the window width, 24 on a 1200 wide window, and are set on every call
    // so they follow resizes.
    _chipBox->layout()->setContentsMargins(int(window()->width() * 0.02), 2, int(window()->width() * 0.02), 4);
}

void ArtWork::_syncGrid(bool force)
{
    // Built from the cover size stored with the installed items; the selected tab and chip ids are
    // passed to the grid as well.
    const ArtworkListKit::GridLook look{_coverWidth, _coverHeight, _desktopCardTopSpacing(), _gridThumbDecodeMaxSide(), _fontType};
    ArtworkListKit::syncGrid(
        _ui.grid, _gridKey, force, _gridItems, _gridItemsVersion, _layout, look,
        {jsonText(_selectedMenuId), jsonText(_selectedTertiaryId)},
        [this](const Json &item, QWidget *parent) { return _makeCard(item, parent); }, *_compare);
}

void ArtWork::_syncCompare() { ArtworkListKit::syncCompareChrome(_ui, *_compare, _notice, this); }

void ArtWork::_syncPopup()
{
    QPointer<ArtWork> self(this);
    ArtworkListKit::syncLayoutPopup(
        _popup, int(_typeId), _layout, true,
        [self](const ArtWorkLayoutSettings &layout) {
            if (self)
                self->_applyLayoutSettings(layout);
        },
        [self] {
            if (self)
                self->_rebuild();
        },
        this, _notice);
}

void ArtWork::_setNavTabHover(const Json &id)
{
    // An unchanged hover, compared by text, skips the tab row sync.
    if (jsonText(id) == jsonText(_navHoverId))
        return;
    _navHoverId = id;
    _syncTabs();
}

void ArtWork::_setTertiaryTabHover(const Json &id)
{
    if (jsonText(id) == jsonText(_tertiaryHoverId))
        return;
    _tertiaryHoverId = id;
    _syncChips();
}

void ArtWork::_syncMainNavArrowVisibility() { _ui.tabRow->syncArrowVisibility(); }

void ArtWork::_syncTertiaryNavArrowVisibility()
{
    // Chip arrows are synced only when the chip row can be shown.
    const bool possible = _layout.tertiaryListMode == ArtWorkLayoutSettings::kHorizontalNav && !_tertiaryTabs.empty();
    if (possible)
        _chipRow->syncArrowVisibility();
}

void ArtWork::_scrollToSelectedTab()
{
    const QList<QPointer<QWidget>> &tabs = _ui.tabRow->items();
    int index = -1;
    // The selected tab's position in _menuTabs is used as the index into the row's items.
    for (int i = 0; i < _menuTabs.size(); ++i) {
        if (artworkIdsEqual(_menuTabs[std::size_t(i)]["id"], _selectedMenuId)) {
            index = i;
            break;
        }
    }
    if (index < 0 || index >= tabs.size())
        return;
    // A visible tab widget is scrolled into view directly.
    if (tabs[index] && tabs[index]->isVisible()) {
        _ui.tabRow->scrollItemIntoView(index, 250);
        return;
    }
    // Otherwise the bar first jumps to index × 90 (index 6 gives 540, clamped to the bar's range),
    // and a frame later the tab is scrolled into view.
    QScrollBar *bar = _ui.tabRow->scrollBar();
    bar->setValue(std::clamp(index * 90, 0, bar->maximum()));
    _afterFrame([this, index] { _ui.tabRow->scrollItemIntoView(index, 200); });
}

void ArtWork::_changeMenuShowRight(bool open)
{
    if (open == _menuShowRight)
        return;
    _menuShowRight = open;
    _ui.scaffold->setOpen(open);
}

void ArtWork::_changeZuopin()
{
    // Opens or closes the layout popup, then rebuilds so _syncPopup adds or removes it.
    ArtworkListKit::toggleLayoutPopup(_popup, _header, this);
    _rebuild();
}

void ArtWork::_applyLayoutSettings(const ArtWorkLayoutSettings &layout)
{
    const bool columnsChanged = layout.columns != _layout.columns;
    const bool modeChanged = layout.tertiaryListMode != _layout.tertiaryListMode;
    // Compare needs the works grid of horizontal-nav mode, so switching to another mode leaves
    // compare first.
    const bool leaveCompare = layout.tertiaryListMode != ArtWorkLayoutSettings::kHorizontalNav && _compare->compareMode();
    _layout = layout;
    _popup.open = false;
    if (leaveCompare)
        _compare->exitCompareMode(); // rebuilds
    // A new column count changes the decode size and a new mode changes which covers are shown, so
    // every tracked thumbnail is dropped.
    if (columnsChanged || modeChanged)
        _evictTrackedImages();
    _rebuild();
    QPointer<ArtWork> self(this);
    // The reload waits a frame so the rebuilt page has its new geometry. It takes a new token,
    // which supersedes any load in flight.
    _afterFrame([self] {
        if (!self)
            return;
        self->_startLoad(self->readFile());
        self->_syncMainNavArrowVisibility();
        self->_syncTertiaryNavArrowVisibility();
    });
}

void ArtWork::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the load that read the files early may still start the first covers.
    std::optional<PendingPrewarm> pending = std::exchange(_pendingPrewarm, std::nullopt);
    if (pending && pending->token == _dataLoadToken)
        _prewarmCovers(pending->token, std::move(pending->thumbs));
}

void ArtWork::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ArtworkListKit::layOutPage(_ui, this);
    // The popup covers the whole screen, so its geometry follows each resize.
    if (_popup.dialog)
        _popup.dialog->setGeometry(rect());
    // Cell sizes follow the grid itself; the decode side follows the window.
    _syncTabs();
    _syncChips();
    _syncGrid();
}
