/*
 * Shows one works category: the constructor starts a load of the layout settings, then of the
 * shop's category tree, which gives the title and the row of sibling tabs, then of the works list,
 * whose records are picked and ordered by the selected tab's comma-separated work ids to make the
 * grid items. Each load that starts or replaces a selection takes a new value of _loadSerial and
 * checks it with _isCurrent after every suspension, so a newer start or tab tap, or the screen's
 * destruction, makes an older load stop without touching the screen; _countLoad keeps
 * _loadsInFlight while it runs. State lives in members and reaches the widgets through _rebuild,
 * which syncs header, tabs, grid, compare chrome and layout popup in that order. The commonDatas
 * instance carries the chosen tab, the recommendation, the scroll offset and the level-3 flag
 * between screens: a frame after start the flag is raised, and a frame after destruction it is
 * lowered only when no screen of this kind is left.
 */
#include "features/works/art_work_cate.h"

#include "commons/platform/image_srgb_normalizer.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "data/catalogue_record_check.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_loader.h"
#include "provider/common_datas.h"
#include "features/works/art_dialog.h"
#include "features/works/art_work_data.h"
#include "features/works/artwork_cover_helpers.h"
#include "features/works/artwork_grid_place.h"
#include "features/works/artwork_nav_english.h"
#include "features/works/artwork_nav_row.h"
#include "features/works/artwork_cover_arrivals.h"
#include "features/works/artwork_scroll_thumb.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_notice.h"
#include "commons/ui/screen_targets.h"
#include "sync/media_naming.h"
#include "features/talk/talk_events.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/header.h"

#include <QHash>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// _readShopList joins these names to the shop folder with a slash; kTreeFile also selects the tree
// record check, and any other name selects the works-list check.
const QString kTreeFile = QStringLiteral("-5images.dat");
const QString kWorksFile = QStringLiteral("-6images.dat");
constexpr int kCardTopSpacing = 8;
constexpr int kAlignMs = 320;

// Live screens of this kind, raised in the constructor and lowered in the destructor; the
// destructor's deferred step reads it.
int s_alive = 0;

// A data file's list of records that the record check lets through, through its backup when the
// file is damaged or all its records are refused. Nothing when neither the file nor its backup
// holds such a list: the step that asked stops.
QCoro::Task<std::optional<Json>> readListFile(QString file, JsonRecordFilter filter)
{
    // With neither the file nor its backup present, no read is attempted and the load that asked
    // ends.
    if (!RecoveryFileReader::fileOrBackupExists(file))
        co_return std::nullopt;
    QCoro::Task<JsonFileResult> reading = RecoveryFileReader::readJsonWithBackup(file, filter);
    JsonFileResult read = co_await std::move(reading);
    co_return std::move(read.value);
}

// Keeps only id, name and workids, the tab shape shared by _handleDatasMenu and _changeTabs, so
// tab["workids"] is found the same way in both.
Json tabOf(const Json &record)
{
    return Json{{"id", artworkField(record, "id")},
                {"name", artworkField(record, "name")},
                {"workids", artworkField(record, "workids")}};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start and end

ArtWorkCate::ArtWorkCate(qint64 typeId, Json id, Json parentid, QWidget *parent)
    : QWidget(parent)
    , _typeId(typeId)
    , _id(std::move(id))
    , _parentid(std::move(parentid))
    , _datas(commonDatas::instance())
{
    ++s_alive;
    setObjectName(QStringLiteral("ArtWorkCate"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Made before _buildPage, which receives _compare; any compare change it reports rebuilds the
    // whole screen.
    _compare = new ArtworkCompareListMixin(this, [this] { _rebuild(); }, kPageName);
    _buildPage();
    // Needs _ui.grid, so it comes after _buildPage; its first callback reports whether any works
    // list has been installed yet.
    _place = new ArtworkGridPlace(
        _ui.grid, [this] { return _listsBuilt > 0; }, [this] { return ScreenTargets::isReturnFromViewer(this); }, this);
    // Before the first load, which may install its items before this returns.
    _coverArrivals = new ArtworkCoverArrivals({}, [this] { _syncGrid(true); }, this);

    // The load runs until its first suspension and then continues on its own; the task is not
    // awaited here.
    auto menu = _getDataFirstMenu();
    Q_UNUSED(menu)

    auto dirInit = _getDirInit();
    // Resolves the shop folder alongside the menu load, without waiting for it.
    Q_UNUSED(dirInit)
    _afterFrame([this] { _syncMainNavArrowVisibility(); });

    ArtworkListKit::followAnimationSetting(this, _ui.grid);
    // Shows the empty page with the default layout before any read has finished.
    _rebuild();
}

ArtWorkCate::~ArtWorkCate()
{
    // Lowered first, so the deferred check below no longer counts this screen.
    --s_alive;
    _compare->disposeCompareNotice();
    // One frame later, so the screen that replaces this one is built while the flag still
    // stands; a level-3 screen that replaced this one keeps it up.
    QTimer::singleShot(0, &_datas, [] {
        // If another screen of this kind was built during that frame, s_alive is 1 and the flag
        // stays up.
        if (s_alive == 0)
            commonDatas::instance().changeartWorkcate(false);
    });
}

int ArtWorkCate::aliveCount() { return s_alive; }

bool ArtWorkCate::isScrolling() const { return _place->isScrolling(); }

void ArtWorkCate::_afterFrame(std::function<void()> step) { QTimer::singleShot(0, this, std::move(step)); }

bool ArtWorkCate::_isCurrent(const QPointer<ArtWorkCate> &self, quint64 serial)
{
    return self && self->_loadSerial == serial;
}

QScopeGuard<std::function<void()>> ArtWorkCate::_countLoad()
{
    // Counted at call time, before the calling coroutine first suspends.
    ++_loadsInFlight;
    QPointer<ArtWorkCate> self(this);
    // The guard holds a QPointer, so a guard released after the screen is gone leaves the count
    // alone.
    return QScopeGuard<std::function<void()>>(std::function<void()>([self] {
        if (self)
            --self->_loadsInFlight;
    }));
}

void ArtWorkCate::_storeShopDir(const QString &dir)
{
    // Every load resolves the folder again; ignoring empty and unchanged results keeps those
    // repeats from resyncing the grid.
    if (dir.isEmpty() || dir == _shopDir)
        return;
    _shopDir = dir;
    _syncGrid();
}

QCoro::Task<> ArtWorkCate::_getDirInit()
{
    QPointer<ArtWorkCate> self(this);
    _afterFrame([this] {
        // Runs one frame after construction whether or not the folder has resolved yet;
        // _selectInitialTab reads this flag.
        _firstFrameDone = true;
        _datas.changeartWorkcate(true);
        // Once the tree has been read, the card's id has already served as the recommendation;
        // storing it now would leave it for the next screen to pick up.
        if (!_treeHandled)
            _datas.changeMenuRecommentId(jsonText(_id));
    });
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString dir = co_await std::move(resolving);
    if (!self)
        co_return;
    _storeShopDir(dir);
    // The font type is read only after the folder resolves; until then the default "1" is used.
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    _rebuild();
}

// ---------------------------------------------------------------------------------------------
// Loads

// The shop folder (stored as soon as it is known), then one of its list files, for the load of
// serial; nothing once a newer load has started or the screen has gone.
QCoro::Task<std::optional<Json>> ArtWorkCate::_readShopList(QString name, quint64 serial)
{
    QPointer<ArtWorkCate> self(this);
    // Stored even when this load has gone stale, so a stale load can still update _shopDir.
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString dir = co_await std::move(resolving);
    if (!self)
        co_return std::nullopt;
    _storeShopDir(dir);
    if (!_isCurrent(self, serial))
        co_return std::nullopt;
    using Check = CatalogueRecordCheck;
    const JsonRecordFilter filter = name == kTreeFile ? &Check::fileFilter<Check::Kind::shopTypeTree>
                                                      : &Check::fileFilter<Check::Kind::worksListFile>;
    QCoro::Task<std::optional<Json>> reading = readListFile(dir + u'/' + name, filter);
    std::optional<Json> list = co_await std::move(reading);
    // Checked again because a tab tap may have taken a newer serial while the file was being read.
    if (!_isCurrent(self, serial))
        co_return std::nullopt;
    co_return list;
}

QCoro::Task<> ArtWorkCate::_getDataFirstMenu()
{
    QPointer<ArtWorkCate> self(this);
    const auto counted = _countLoad();
    // Taking a new serial makes every earlier load stale.
    const quint64 serial = ++_loadSerial;
    QCoro::Task<ArtWorkLayoutSettings> loadingLayout = ArtWorkLayoutSettings::load(int(_typeId));
    const ArtWorkLayoutSettings layout = co_await std::move(loadingLayout);
    if (!self)
        co_return;
    // The layout is kept even if a newer load has started; only the tree read below depends on the
    // serial.
    _layout = layout;
    _rebuild();

    QCoro::Task<std::optional<Json>> reading = _readShopList(kTreeFile, serial);
    const std::optional<Json> tree = co_await std::move(reading);
    // A missing tree leaves the tabs empty and no grid is built.
    if (!_isCurrent(self, serial) || !tree)
        co_return;
    _handleDatasMenu(*tree, serial);
}

void ArtWorkCate::_handleDatasMenu(const Json &tree, quint64 serial)
{
    // Set first so the first-frame step in _getDirInit does not store the card's id as a
    // recommendation.
    _treeHandled = true;
    Json level2 = Json::array();
    const Json typeId = _typeId;
    // Only the first level-1 record whose id equals _typeId is used; with none, the tabs stay
    // empty and the title is unchanged.
    for (const Json &record : tree) {
        if (!artworkIdsEqual(artworkField(record, "id"), typeId))
            continue;
        level2 = artworkList(record, "child");
        _title = artworkField(record, "name");
        _titleEnglish = resolveArtworkNavEnglish(jsonText(_title), _datas.name_e(3), menuRecordEnglish(record),
                                                 QString::number(_typeId));
        break;
    }

    Json tabs = Json::array();
    // Every level-2 record matching _parentid adds its children, so a parent listed twice adds its
    // tabs twice; non-object children are skipped.
    for (const Json &record : level2) {
        if (!record.is_object() || !artworkIdsEqual(artworkField(record, "id"), _parentid))
            continue;
        for (const Json &child : artworkList(record, "child")) {
            if (child.is_object())
                tabs.push_back(tabOf(child));
        }
    }
    _menuTabs = tabs;
    // Chosen before _rebuild so the tab row marks the right tab.
    _selectInitialTab();
    _rebuild();

    // Same serial as the tree read, so a tab tap in between drops this works load too.
    auto loading = _getDataFirst(serial);
    Q_UNUSED(loading)
    _afterFrame([this] {
        _syncMainNavArrowVisibility();
        _scheduleScrollSelectedTertiaryTabToViewportCenter();
    });
}

// Each step may overwrite the one before: the shared choice, a choice that names no tab, the
// recommendation (taken once), then the id the screen was opened with.
void ArtWorkCate::_selectInitialTab()
{
    const auto isTab = [this](const Json &id) {
        return std::any_of(_menuTabs.begin(), _menuTabs.end(), [&id](const Json &tab) { return artworkIdsEqual(tab["id"], id); });
    };
    if (!_menuTabs.empty()) {
        const Json first = _menuTabs[0]["id"];
        // -1 means no stored choice: the current selection stays, or the first tab is taken while
        // it is still -1.
        if (_datas.menuChooseId() == -1) {
            if (artworkIdsEqual(_selectedMenuId, -1))
                _selectedMenuId = first;
        } else {
            _selectedMenuId = _datas.menuChooseId();
        }
        // Example: stored choice 7 with tabs 3 and 5 names no tab, so 3 is selected.
        if (!isTab(_selectedMenuId))
            _selectedMenuId = first;
    }

    QString recommend = _datas.menuRecommendId();
    // Read before the first frame: the card's id has not been stored as the recommendation yet.
    if (recommend.isEmpty() && !_firstFrameDone)
        recommend = jsonText(_id);
    // A recommendation wins without being checked against the tabs and is cleared, so it is used
    // once.
    if (!recommend.isEmpty()) {
        _selectedMenuId = toStd(recommend);
        _datas.changeMenuRecommentId(QString());
    }

    const QString idText = jsonText(_id);
    // The opening id wins last when it names a tab; jsonText gives "null" for a null id, which is
    // skipped.
    if (!idText.isEmpty() && idText != u"null") {
        for (const Json &tab : _menuTabs) {
            if (jsonText(tab["id"]) == idText) {
                _selectedMenuId = tab["id"];
                break;
            }
        }
    }
}

QCoro::Task<> ArtWorkCate::_getDataFirst(quint64 serial)
{
    QPointer<ArtWorkCate> self(this);
    const auto counted = _countLoad();
    QCoro::Task<std::optional<Json>> reading = _readShopList(kWorksFile, serial);
    const std::optional<Json> works = co_await std::move(reading);
    if (!_isCurrent(self, serial) || !works)
        co_return;
    // If no tab matches, _workids keeps its earlier value, empty at start, so the grid ends empty.
    for (const Json &tab : _menuTabs) {
        if (artworkIdsEqual(tab["id"], _selectedMenuId)) {
            _workids = ArtWorkData::_normalizeWorkidsString(tab["workids"]);
            break;
        }
    }
    _handleDatas(ArtWorkData::worksFromList(*works));
}

// Built here on the UI thread: the level-3 lists are short.
void ArtWorkCate::_handleDatas(const Json &works)
{
    // Maps id text to a pointer into works, which outlives this call; the first record with a
    // given id wins.
    QHash<QString, const Json *> byId;
    for (const Json &work : works) {
        const QString id = jsonText(artworkField(work, "id"));
        if (!id.isEmpty() && !byId.contains(id))
            byId.insert(id, &work);
    }
    // The layout decides which field makes url; urlYuan always comes from the name field.
    const std::string field = _layout.imageFieldKey().toStdString();
    Json items = Json::array();
    // The grid follows the order of _workids: "4,,9,4" with works 4 and 9 gives items 4, 9, 4; the
    // empty piece is dropped and unknown ids are skipped.
    for (const QString &piece : _workids.split(u',', Qt::SkipEmptyParts)) {
        const auto found = byId.constFind(piece);
        if (found == byId.constEnd())
            continue;
        const Json &work = **found;
        const Json id = artworkField(work, "id");
        const QString url = MediaNaming::kPrefix1000 + jsonText(artworkField(work, field.c_str()));
        const QString urlYuan = MediaNaming::kPrefix1000 + jsonText(artworkField(work, "name"));
        // A missing thumb is stored as JSON null; _makeCard looks for it again when the card is
        // made.
        const std::optional<QString> thumb = ArtWorkData::workThumbPath(_shopDir, jsonText(id), url, urlYuan);
        items.push_back(Json{{"id", id},
                             {"title", artworkField(work, "title")},
                             {"urlYuan", toStd(urlYuan)},
                             {"url", toStd(url)},
                             {"_thumb", thumb ? Json(toStd(*thumb)) : Json()}});
    }
    // Columns are raised to at least 1 before being passed on.
    dealArrayN(items, std::max(1, _layout.columns));

    _coverWidth = _layout.coverW;
    _coverHeight = _layout.coverH;
    _gridItems = std::move(items);
    // Raised on every install and passed to syncGrid with the items.
    ++_gridItemsVersion;
    _coverArrivals->track(_gridItems, _shopDir);
    // Raised before _rebuild so _place's first callback already sees a built list.
    ++_listsBuilt;
    _rebuild();
    _place->_scrollWorkGridToTop();
    // The grid is shown first; colour normalisation runs afterwards and is not awaited.
    auto checking = _ensureListCoverThumbsSrgb(_gridItems);
    Q_UNUSED(checking)
}

QCoro::Task<> ArtWorkCate::_ensureListCoverThumbsSrgb(Json items)
{
    QPointer<ArtWorkCate> self(this);
    const QStringList paths = ImageSrgbNormalizer::thumbPathsFromListItems(items);
    if (paths.isEmpty())
        co_return;
    QCoro::Task<QStringList> normalizing = ImageSrgbNormalizer::ensureNormalizedMany(paths);
    const QStringList changed = co_await std::move(normalizing);
    if (!self || changed.isEmpty())
        co_return;
    const int side = _gridThumbDecodeMaxSide();
    for (const QString &path : changed) {
        // Both the full-size entry and the resized entry that _makeCard requests are evicted, so
        // the next decode reads the changed file.
        ImageLoader::instance().evict(ImageSource::file(path));
        ImageLoader::instance().evict(ImageSource::file(path).resized(side, side));
    }
    // Forced so the existing cards are remade with the new files.
    _syncGrid(true);
}

QCoro::Task<> ArtWorkCate::_changeTabs(Json id)
{
    QPointer<ArtWorkCate> self(this);
    const auto counted = _countLoad();
    const quint64 serial = ++_loadSerial;
    // The selection is marked before any read, so the tap shows at once even if this load is later
    // dropped.
    _selectedMenuId = id;
    _syncTabs();

    QCoro::Task<std::optional<Json>> readingTree = _readShopList(kTreeFile, serial);
    const std::optional<Json> tree = co_await std::move(readingTree);
    if (!_isCurrent(self, serial))
        co_return;

    // Any level-3 record of the tree with the tapped id; the tree may have changed since the
    // tabs were made.
    std::optional<Json> found;
    // A missing tree becomes an empty array, the loops find nothing, and the load ends below.
    for (const Json &level1 : tree.value_or(Json::array())) {
        for (const Json &level2 : artworkList(level1, "child")) {
            for (const Json &level3 : artworkList(level2, "child")) {
                // The first match is kept; later matches are ignored.
                if (!found && level3.is_object() && artworkIdsEqual(artworkField(level3, "id"), id))
                    found = tabOf(level3);
            }
        }
    }
    // With no match, _workids and the grid keep the previous tab's works while the tapped tab is
    // marked.
    if (!found)
        co_return;
    _workids = ArtWorkData::_normalizeWorkidsString((*found)["workids"]);

    QCoro::Task<std::optional<Json>> readingWorks = _readShopList(kWorksFile, serial);
    const std::optional<Json> works = co_await std::move(readingWorks);
    if (!_isCurrent(self, serial) || !works)
        co_return;
    _handleDatas(ArtWorkData::worksFromList(*works));
}

// The works again for the tab in view, after a layout change.
QCoro::Task<> ArtWorkCate::readFile()
{
    QPointer<ArtWorkCate> self(this);
    const auto counted = _countLoad();
    // Reuses the current serial, so a load already running is not dropped, and any later tap or
    // start drops this one.
    const quint64 serial = _loadSerial;
    QCoro::Task<std::optional<Json>> reading = _readShopList(kWorksFile, serial);
    const std::optional<Json> works = co_await std::move(reading);
    if (!_isCurrent(self, serial) || !works)
        co_return;
    _handleDatas(ArtWorkData::worksFromList(*works));
}

// ---------------------------------------------------------------------------------------------
// Grid

int ArtWorkCate::_gridThumbDecodeMaxSide() const
{
    const QWidget *top = window();
    // The top-level window's width when there is one, else this widget's own.
    const double width = top ? top->width() : this->width();
    return artworkListThumbDecodeMaxSide(_layout.columns, devicePixelRatioF(), width);
}

QWidget *ArtWorkCate::_makeCard(const Json &item, QWidget *parent)
{
    const QString thumb = jsonText(artworkField(item, "_thumb"));
    // A list built before its cover arrived looks again; refused names stay quiet here.
    const std::optional<QString> file =
        !thumb.isEmpty() ? std::optional<QString>(thumb)
                         : ArtWorkData::workThumbPath(_shopDir, jsonText(artworkField(item, "id")),
                                                      jsonText(artworkField(item, "url")),
                                                      jsonText(artworkField(item, "urlYuan")), false);
    std::optional<ImageSource> source;
    // Without a file the card gets no image source.
    if (file) {
        const int side = _gridThumbDecodeMaxSide();
        source = ImageSource::file(*file).resized(side, side);
    }
    const ArtworkWorkCard::Look look = ArtworkListKit::cardLook(_layout, _coverWidth, _coverHeight, kCardTopSpacing, _fontType);
    QPointer<ArtWorkCate> self(this);
    return ArtworkListKit::makeCard(
        item, source, look, true, _hoverId, *_compare,
        [self](const Json &id) {
            if (self)
                self->_changeId(id);
        },
        [self](const Json &tapped) {
            if (self)
                self->_onWorkCardTap(tapped);
        },
        parent);
}

void ArtWorkCate::_changeId(const Json &id)
{
    // An unchanged hover id skips the hover resync of every card.
    if (id == _hoverId)
        return;
    _hoverId = id;
    ArtworkListKit::syncCardHover(_ui.grid, _hoverId);
}

// ---------------------------------------------------------------------------------------------
// Taps

void ArtWorkCate::_onWorkCardTap(const Json &item)
{
    // In compare mode a tap toggles the work in the comparison instead of opening it.
    if (_compare->compareMode()) {
        _compare->toggleCompareItem(item);
        return;
    }
    _goDetail(artworkField(item, "id"), artworkField(item, "title"));
}

void ArtWorkCate::_goDetail(const Json &id, const Json &title)
{
    TalkEvents::click(QStringLiteral("查看作品"), jsonText(id), QStringLiteral("work"), Json::object(), kPageName,
                      TalkEvents::titleOf(title));
    // Saved before the route changes; on return _selectInitialTab reads the stored tab choice.
    _datas.changeScrollTop(_ui.grid->offset());
    _datas.changeMenuChooseId(artworkWholeNumber(_selectedMenuId));
    _datas.changeChooseText(QString());
    // The route name stays "artWorkcate", so the viewer's back button returns here.
    ArtworkListKit::replaceRoute(this, ScreenTargets::picLook(jsonText(id), kDetailsFile));
}

// ---------------------------------------------------------------------------------------------
// Tabs

void ArtWorkCate::_scheduleScrollSelectedTertiaryTabToViewportCenter()
{
    _afterFrame([this] { _alignSelectedTertiaryTab(false, 0); });
}

bool ArtWorkCate::_tabRowAttached() const
{
    return _ui.tabRow->isVisible() && _ui.tabRow->scrollArea()->viewport()->width() > 0;
}

// First a jump near the selected tab (so it gets built), then a centring scroll; each pass that
// finds the row or the tab not laid out yet tries again a frame later, 13 passes at most.
void ArtWorkCate::_alignSelectedTertiaryTab(bool ensureVisible, int attempt)
{
    if (attempt >= kAlignAttempts)
        return;
    // Counted on every pass that gets past the attempt limit.
    ++_alignRuns;
    const QList<QPointer<QWidget>> &keys = _ui.tabRow->items();
    // A row whose item count differs from _menuTabs has not been rebuilt for these tabs; this
    // stops without retrying.
    if (_menuTabs.empty() || keys.size() != int(_menuTabs.size()))
        return;
    const auto retry = [this](bool visible, int next) {
        _afterFrame([this, visible, next] { _alignSelectedTertiaryTab(visible, next); });
    };
    if (!_tabRowAttached()) {
        retry(ensureVisible, attempt + 1);
        return;
    }
    int index = -1;
    for (int i = 0; i < int(_menuTabs.size()); ++i) {
        // Compared as text, so 5 and "5" match.
        if (jsonText(_menuTabs[std::size_t(i)]["id"]) == jsonText(_selectedMenuId)) {
            index = i;
            break;
        }
    }
    if (index < 0 || index >= keys.size())
        return;
    if (!ensureVisible) {
        QScrollBar *bar = _ui.tabRow->scrollBar();
        const int maximum = bar->maximum();
        const int count = int(_menuTabs.size());
        if (maximum > 0 && count >= 2)
            bar->setValue(std::clamp(int(std::lround(double(index) / (count - 1) * maximum)), 0, maximum));
        // The centring phase always follows one frame after the jump.
        retry(true, attempt + 1);
        return;
    }
    const QWidget *tab = keys[index];
    // A tab not yet shown or of zero width is tried again next frame.
    if (!tab || !tab->isVisible() || tab->width() <= 0) {
        retry(true, attempt + 1);
        return;
    }
    _ui.tabRow->scrollItemIntoView(index, kAlignMs, false);
}

void ArtWorkCate::_setNavTabHover(const Json &id)
{
    // Compared as text, so a repeated hover does not rebuild the tab row.
    if (jsonText(id) == jsonText(_navHoverId))
        return;
    _navHoverId = id;
    _syncTabs();
}

void ArtWorkCate::_syncMainNavArrowVisibility() { _ui.tabRow->syncArrowVisibility(); }

// ---------------------------------------------------------------------------------------------
// Page

void ArtWorkCate::_buildPage()
{
    QPointer<ArtWorkCate> self(this);
    _ui = ArtworkListKit::buildPage(
        this, QStringLiteral("artWorkCate"), _menuShowRight, _compare,
        [self](bool open) {
            if (self)
                self->_changeMenuShowRight(open);
        },
        [self] { return self ? self->_gridItems : Json::array(); });
}

void ArtWorkCate::_rebuild()
{
    // Header, tabs and grid first, then compare chrome and popup, which show over them.
    _syncHeader();
    _syncTabs();
    _syncGrid();
    _syncCompare();
    _syncPopup();
}

void ArtWorkCate::_syncHeader()
{
    QPointer<ArtWorkCate> self(this);
    ArtworkListKit::HeaderSpec spec;
    spec.title = titleText();
    spec.englishTitle = _titleEnglish;
    spec.accent = _layout.navAccentColor();
    spec.onMenu = [self](bool open) {
        if (self)
            self->_changeMenuShowRight(open);
    };
    spec.onLayout = [self] {
        if (self)
            self->_changeZuopin();
    };
    spec.compare = _compare;
    ArtworkListKit::syncHeader(_ui, _header, _headerKey, spec);
}

void ArtWorkCate::_syncTabs()
{
    QPointer<ArtWorkCate> self(this);
    ArtworkListKit::syncTabRow(
        _ui.tabRow, _tabsKey, _menuTabs, _layout, _fontType, QStringLiteral("artWorkCateTab"),
        [self](const Json &id) {
            if (self)
                self->_setNavTabHover(id);
        },
        [self](const Json &id) {
            if (!self)
                return;
            // A tap starts a new load, which drops any older one; it is not awaited.
            auto switching = self->_changeTabs(id);
            Q_UNUSED(switching)
        });
    ArtworkListKit::markTabs(_ui.tabRow, _selectedMenuId, _navHoverId);
    // The page is laid out again after the tab row changes, since its height may change.
    ArtworkListKit::layOutPage(_ui, this);
}

void ArtWorkCate::_syncGrid(bool force)
{
    const ArtworkListKit::GridLook look{_coverWidth, _coverHeight, kCardTopSpacing, _gridThumbDecodeMaxSide(), _fontType};
    // Cards made before the shop folder was known look for their covers again once it is.
    ArtworkListKit::syncGrid(
        _ui.grid, _gridKey, force, _gridItems, _gridItemsVersion, _layout, look, {_shopDir},
        [this](const Json &item, QWidget *parent) { return _makeCard(item, parent); }, *_compare);
}

void ArtWorkCate::_syncCompare() { ArtworkListKit::syncCompareChrome(_ui, *_compare, _notice, this); }

void ArtWorkCate::_syncPopup()
{
    QPointer<ArtWorkCate> self(this);
    // One tab level: there are no level-3 cards to switch to.
    ArtworkListKit::syncLayoutPopup(
        _popup, int(_typeId), _layout, false,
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

void ArtWorkCate::_changeZuopin()
{
    // The popup's open state changes first; _rebuild then shows or hides it through _syncPopup.
    ArtworkListKit::toggleLayoutPopup(_popup, _header, this);
    _rebuild();
}

void ArtWorkCate::_applyLayoutSettings(const ArtWorkLayoutSettings &layout)
{
    _layout = layout;
    // Closed before _rebuild so _syncPopup hides it.
    _popup.open = false;
    _rebuild();
    QPointer<ArtWorkCate> self(this);
    // One frame later the works are read again, since the image field and column count come from
    // the new layout.
    _afterFrame([self] {
        if (!self)
            return;
        auto reading = self->readFile();
        Q_UNUSED(reading)
        self->_syncMainNavArrowVisibility();
    });
}

void ArtWorkCate::_changeMenuShowRight(bool open)
{
    if (open == _menuShowRight)
        return;
    _menuShowRight = open;
    // The scaffold changes only when the value changes.
    _ui.scaffold->setOpen(open);
}

void ArtWorkCate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ArtworkListKit::layOutPage(_ui, this);
    if (_popup.dialog)
        _popup.dialog->setGeometry(rect());
    // Tabs and grid are resynced because their layout depends on the new width.
    _syncTabs();
    _syncGrid();
}
