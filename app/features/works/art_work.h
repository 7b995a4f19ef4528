#pragma once

#include "commons/async_completer.h"
#include "commons/event_bus.h"
#include "commons/json_util.h"
#include "commons/ui/image_source.h"
#include "features/works/art_work_early_read.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_grid_thumb_provider_cache.h"
#include "features/works/artwork_list_kit.h"
#include "features/works/artwork_nav_tab.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ArtDialog;
class ArtworkCompareListMixin;
class ArtworkCoverArrivals;
class ArtworkCompareNotice;
class ArtworkGridPlace;
class ArtworkCompareSelectBar;
class ArtworkNavRow;
class ArtworkWorksGrid;
class FunctionMenuScaffold;
class Header;
class Navigator;
class QTimer;
class QVBoxLayout;
class commonDatas;

// The works browser of one level-1 works type: the type's name as the title, its level-2
// categories as tabs, under the chosen tab either level-3 chips or level-3 category cards, and
// the grid of works. It reads the category tree and the works list of the shop folder, builds
// the grid items on worker threads (the newest load wins), and reloads itself in the background
// when the sync stores new works or logos, keeping the tab, chip and scroll position.
class ArtWork final : public QWidget
{
    Q_OBJECT
    // Read by the navigation tests as they read a placeholder's arguments.
    Q_PROPERTY(qint64 typeId READ typeId CONSTANT)
public:
    static inline const QString kPageName = QStringLiteral("作品列表");
    static inline const QString kDetailsFile = QStringLiteral("-6imagesDetails.dat");

    explicit ArtWork(qint64 typeId, QWidget *parent = nullptr);
    ~ArtWork() override;

    qint64 typeId() const { return _typeId; }

    // ---- what the screen shows (for its tests and the benchmark) ----
    const Json &menuTabs() const { return _menuTabs; }
    const Json &selectedMenuId() const { return _selectedMenuId; }
    const Json &tertiaryTabs() const { return _tertiaryTabs; }
    const Json &selectedTertiaryId() const { return _selectedTertiaryId; }
    const Json &gridItems() const { return _gridItems; }
    const QString &workids() const { return _workids; }
    QString titleText() const;
    const QString &titleEnglish() const { return _titleEnglish; }
    const ArtWorkLayoutSettings &layout() const { return _layout; }
    const QString &shopDir() const { return _shopDir; }
    bool isScrolling() const;
    bool layoutPopupOpen() const { return _popup.open; }
    bool menuShowRight() const { return _menuShowRight; }
    qint64 dataLoadToken() const { return _dataLoadToken; }
    // Loads started and not yet finished or dropped.
    int loadsInFlight() const { return _loadsInFlight; }
    const ArtworkGridThumbProviderCache &thumbProviders() const { return _thumbProviders; }
    ArtworkCompareListMixin *compare() const { return _compare; }
    Header *header() const { return _header; }
    ArtworkNavRow *tabRow() const { return _ui.tabRow; }
    ArtworkNavRow *chipRow() const { return _chipRow; }
    ArtworkWorksGrid *grid() const { return _ui.grid; }
    FunctionMenuScaffold *scaffold() const { return _ui.scaffold; }
    ArtDialog *layoutPopup() const;

    QCoro::Task<> readFile();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ArtWorkTestPeer;

    int _gridThumbDecodeMaxSide() const;

    // ---- the screen's operations ----
    QCoro::Task<> _getDataFirstMenu(bool background = false, bool scrollToTop = true);
    QCoro::Task<> _changeTabs(Json id);
    QCoro::Task<> _readSelected(QPointer<ArtWork> self, qint64 token, bool scrollToTop);
    void _onTertiaryTab(const Json &id);
    void _changeZuopin();
    void _applyLayoutSettings(const ArtWorkLayoutSettings &layout);
    void _changeMenuShowRight(bool open);
    void _onWorkCardTap(const Json &item);
    void _goDetail(const Json &id, const Json &title);
    void _goWorkCate(qint64 typeId, const Json &parentId, const Json &cateId, const Json &title);
    void _scrollToSelectedTab();

    // Loads
    qint64 _nextDataLoadToken();
    bool _isBackgroundRefreshToken(qint64 token) const;
    static bool _isLatest(const QPointer<ArtWork> &self, qint64 token);
    QCoro::Task<> _getDirInit();
    QCoro::Task<> _handleDatasMenu(Json tree, qint64 token, bool scrollToTop);
    QCoro::Task<> _getDataFirst(Json level2, qint64 token, bool scrollToTop);
    QCoro::Task<Json> _loadSecondLevelMenus(QString shopDir);
    QCoro::Task<> _loadWorksForSelectedCategory(QString shopDir, Json level2, qint64 token, bool scrollToTop);
    QCoro::Task<> _applySecondLevelCategory(QString shopDir, Json entry, qint64 token, bool scrollToTop);
    QCoro::Task<> _activateHorizontalTertiary(QString shopDir, Json entry, qint64 token, bool scrollToTop);
    QCoro::Task<> _prefetchFirstLoadWorks();
    // Starts the decodes of the covers the grid will show first for the load of token (once),
    // from works and input (workids, field, userPath) of the items worker; a hidden screen that
    // cannot tell its grid's size yet keeps them for its showEvent.
    void _prewarmFirstScreen(qint64 token, const Json &works, const Json &input);
    // Starts the decodes of the first screen's covers, given in grid order (the first ones taken).
    void _prewarmCovers(qint64 token, QStringList thumbs);
    static constexpr int kMaxFirstScreenRows = 50;
    // The same from the early works read, when it is in by the time the load knows its ids.
    void _prewarmFromEarlyWorks(qint64 token, const QString &shopDir, const QString &workids);
    int _firstScreenCardCount() const;
    // The grid's viewport as the first screenful will show it: the grid's own once it is on
    // screen (and at its top), else predicted from the navigator the screen is about to fill.
    QSize _firstScreenViewport() const;
    // The navigator a screen still being made (no parent, never shown) is about to be pushed
    // into; none for a screen already placed.
    const Navigator *_navigatorAboutToShow() const;
    ArtworkWorkCard::Look _firstScreenCardLook() const;
    QCoro::Task<> _handleDatas(Json works, qint64 token, bool scrollToTop, std::optional<QString> userPathOverride);
    QCoro::Task<> _handleDatas_cate(Json inputs, qint64 token, bool scrollToTop, QString shopDir);
    QCoro::Task<> _ensureListCoverThumbsSrgb(Json items);
    QCoro::Task<> _waitForBuiltCovers();
    // The grid's items from now on (not yet shown: _rebuild does that).
    void _setGridItems(Json items);
    void _installGridItems(Json items, double coverW, double coverH, bool scrollToTop);
    QString _coverField() const;

    // Chips and the works cache
    void _clearTertiaryNav();
    void _invalidateTertiaryWorkCache();
    bool _isTertiaryWorkCacheValid() const;

    // Bus
    void _onWorksSaved();
    void _onCatelogoUpdated();
    void _onCatelogoImageRefreshed(const Json &payload);

    // Talk
    void _trackArtWorkListContext();
    QString _listCategoryLabel() const;

    // Grid
    QWidget *_makeCard(const Json &item, QWidget *parent);
    std::optional<QString> _coverFileOf(const Json &item, bool category) const;
    ImageSource _trackedFileImage(const QString &file);
    void _evictTrackedImages();
    void _evictThumbProvidersForPath(const QString &path);
    void _changeId(const Json &id);
    int _desktopCardTopSpacing() const;

    // Page
    void _buildPage();
    void _rebuild();
    void _syncHeader();
    void _syncTabs();
    void _syncChips();
    using NavTabAction = std::function<void(ArtWork &, const Json &)>;
    ArtworkListKit::IdAction _guarded(NavTabAction action);
    void _syncGrid(bool force = false);
    void _syncCompare();
    void _syncPopup();
    void _setNavTabHover(const Json &id);
    void _setTertiaryTabHover(const Json &id);
    void _syncMainNavArrowVisibility();
    void _syncTertiaryNavArrowVisibility();
    void _afterFrame(std::function<void()> step);
    QColor _navAccent() const;
    void _startLoad(QCoro::Task<> &&task);

    const qint64 _typeId;
    const QString _typeIdText;
    commonDatas &_datas;
    ArtworkCompareListMixin *_compare = nullptr;

    Json _menuTabs = Json::array();
    Json _selectedMenuId = -1;
    bool _menuShowRight = false;
    ArtWorkLayoutSettings _layout;
    Json _navHoverId = -1;
    Json _tertiaryHoverId = -1;
    Json _gridItems = Json::array();
    quint64 _gridItemsVersion = 0;
    Json _hoverId = -1;
    QString _shopDir;
    double _coverWidth = 450;
    double _coverHeight = 270;
    QString _workids;
    Json _title = "";
    QString _titleEnglish;
    ArtworkGridPlace *_place = nullptr;
    QString _fontType = QStringLiteral("1");
    ArtworkGridThumbProviderCache _thumbProviders;
    qint64 _dataLoadToken = 0;
    std::optional<qint64> _backgroundRefreshToken;
    Json _tertiaryTabs = Json::array();
    Json _selectedTertiaryId = "all";
    Json _tertiaryWorkCache = Json::array();
    Json _tertiaryWorkCacheMenuId;
    int _loadsInFlight = 0;
    qint64 _prewarmedToken = 0;
    // The tree and the works file read as a full load starts.
    ArtWorkEarlyRead _earlyRead;
    // The first covers of a load whose files were read before the screen was shown.
    struct PendingPrewarm
    {
        qint64 token = 0;
        QStringList thumbs; // as many as the most rows a first screen can hold
    };
    std::optional<PendingPrewarm> _pendingPrewarm;

    EventBus::ListenerId _worksSaveListener = 0;
    EventBus::ListenerId _catelogoUpdatedListener = 0;
    EventBus::ListenerId _catelogoImageListener = 0;
    ArtworkCoverArrivals *_coverArrivals = nullptr;

    // Page widgets
    ArtworkListKit::Page _ui;
    Header *_header = nullptr;
    QWidget *_chipBox = nullptr;
    ArtworkNavRow *_chipRow = nullptr;
    ArtworkListKit::Popup _popup;
    QPointer<ArtworkCompareNotice> _notice;

    // What the widgets were last built from, so a rebuild touches only what changed.
    QString _headerKey;
    QString _tabsKey;
    QString _chipsKey;
    QString _gridKey;
};
