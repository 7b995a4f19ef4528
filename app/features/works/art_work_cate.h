#pragma once

#include "commons/json_util.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_list_kit.h"

#include <QPointer>
#include <QScopeGuard>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ArtDialog;
class ArtworkCompareListMixin;
class ArtworkCoverArrivals;
class ArtworkCompareNotice;
class ArtworkGridPlace;
class Header;
class QTimer;
class commonDatas;

// The screen of one level-3 works category: the works type's name as the title, the level-3
// siblings under one level-2 parent as tabs, and the works of the chosen tab in the type's
// layout. The works browser opens it from a category card, the photo viewer's back button
// returns to it. It reads the category tree and the works list once per start or tab tap and
// builds the grid on the UI thread; it does not follow the sync while shown.
class ArtWorkCate final : public QWidget
{
    Q_OBJECT
    // Read by the navigation tests as they read a placeholder's arguments.
    Q_PROPERTY(qint64 typeId READ typeId CONSTANT)
    Q_PROPERTY(QString cateId READ cateIdText CONSTANT)
    Q_PROPERTY(QString parentId READ parentIdText CONSTANT)
public:
    static inline const QString kPageName = QStringLiteral("作品分类");
    static inline const QString kDetailsFile = QStringLiteral("-6imagesDetails.dat");
    static constexpr int kAlignAttempts = 13;

    // typeId: the level-1 record and layout; id: the level-3 category to select (null or ""
    // for none); parentid: the level-2 record whose children are the tabs.
    ArtWorkCate(qint64 typeId, Json id, Json parentid, QWidget *parent = nullptr);
    ~ArtWorkCate() override;

    // Screens of this kind alive now; the level-3 flag goes down only when none is.
    static int aliveCount();

    qint64 typeId() const { return _typeId; }
    QString cateIdText() const { return jsonText(_id); }
    QString parentIdText() const { return jsonText(_parentid); }

    // ---- what the screen shows (for its tests) ----
    const Json &menuTabs() const { return _menuTabs; }
    const Json &selectedMenuId() const { return _selectedMenuId; }
    const Json &gridItems() const { return _gridItems; }
    const QString &workids() const { return _workids; }
    QString titleText() const { return jsonText(_title); }
    const QString &titleEnglish() const { return _titleEnglish; }
    const ArtWorkLayoutSettings &layout() const { return _layout; }
    const QString &shopDir() const { return _shopDir; }
    bool isScrolling() const;
    bool layoutPopupOpen() const { return _popup.open; }
    bool menuShowRight() const { return _menuShowRight; }
    // Loads started and not yet finished or dropped.
    int loadsInFlight() const { return _loadsInFlight; }
    // Works lists installed so far, and the runs of the tab alignment.
    int listsBuilt() const { return _listsBuilt; }
    int alignRuns() const { return _alignRuns; }
    ArtworkCompareListMixin *compare() const { return _compare; }
    Header *header() const { return _header; }
    ArtworkNavRow *tabRow() const { return _ui.tabRow; }
    ArtworkWorksGrid *grid() const { return _ui.grid; }
    FunctionMenuScaffold *scaffold() const { return _ui.scaffold; }
    ArtDialog *layoutPopup() const { return _popup.dialog.data(); }

    QCoro::Task<> readFile();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ArtWorkCateTestPeer;

    int _gridThumbDecodeMaxSide() const;

    // ---- the screen's operations ----
    QCoro::Task<> _changeTabs(Json id);
    void _changeZuopin();
    void _applyLayoutSettings(const ArtWorkLayoutSettings &layout);
    void _changeMenuShowRight(bool open);
    void _onWorkCardTap(const Json &item);
    void _goDetail(const Json &id, const Json &title);
    void _scheduleScrollSelectedTertiaryTabToViewportCenter();

    // Loads: each start or tab tap takes a new serial; a load whose serial is no longer the
    // newest ends without touching the screen, so an earlier tap never replaces a later one.
    // Static: it is asked after a suspension, when the screen may be gone, and reaches the screen
    // only through self.
    static bool _isCurrent(const QPointer<ArtWorkCate> &self, quint64 serial);
    // Counts the load as running until the returned guard goes.
    QScopeGuard<std::function<void()>> _countLoad();
    QCoro::Task<std::optional<Json>> _readShopList(QString name, quint64 serial);
    QCoro::Task<> _getDirInit();
    QCoro::Task<> _getDataFirstMenu();
    void _handleDatasMenu(const Json &tree, quint64 serial);
    void _selectInitialTab();
    QCoro::Task<> _getDataFirst(quint64 serial);
    void _handleDatas(const Json &works);
    void _storeShopDir(const QString &dir);
    QCoro::Task<> _ensureListCoverThumbsSrgb(Json items);

    // Grid
    QWidget *_makeCard(const Json &item, QWidget *parent);
    void _changeId(const Json &id);

    // Tabs
    void _alignSelectedTertiaryTab(bool ensureVisible, int attempt);
    bool _tabRowAttached() const;
    void _setNavTabHover(const Json &id);
    void _syncMainNavArrowVisibility();

    // Page
    void _buildPage();
    void _rebuild();
    void _syncHeader();
    void _syncTabs();
    void _syncGrid(bool force = false);
    void _syncCompare();
    void _syncPopup();
    void _afterFrame(std::function<void()> step);

    const qint64 _typeId;
    const Json _id;
    const Json _parentid;
    commonDatas &_datas;
    ArtworkCompareListMixin *_compare = nullptr;

    Json _menuTabs = Json::array();
    Json _selectedMenuId = -1;
    bool _menuShowRight = false;
    ArtWorkLayoutSettings _layout;
    Json _navHoverId = -1;
    Json _gridItems = Json::array();
    quint64 _gridItemsVersion = 0;
    ArtworkCoverArrivals *_coverArrivals = nullptr;
    Json _hoverId = -1;
    QString _shopDir;
    double _coverWidth = 450;
    double _coverHeight = 270;
    QString _workids;
    Json _title = "";
    QString _titleEnglish;
    ArtworkGridPlace *_place = nullptr;
    QString _fontType = QStringLiteral("1");
    quint64 _loadSerial = 0;
    bool _firstFrameDone = false;
    bool _treeHandled = false;
    int _loadsInFlight = 0;
    int _listsBuilt = 0;
    int _alignRuns = 0;

    ArtworkListKit::Page _ui;
    Header *_header = nullptr;
    ArtworkListKit::Popup _popup;
    QPointer<ArtworkCompareNotice> _notice;
    QString _headerKey;
    QString _tabsKey;
    QString _gridKey;
};
