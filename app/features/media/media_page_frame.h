#pragma once

#include "commons/event_bus.h"
#include "commons/json_util.h"
#include "commons/storage/recovery_file_reader.h"
#include "commons/ui/home_route_guard.h"
#include "commons/ui/image_source.h"
#include "features/media/media_item.h"
#include "features/media/media_store_tab_bar.h"
#include "features/media/media_tile_look.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class FunctionMenuScaffold;
class Header;
class MediaGrid;

// What a media page brings to the shared frame.
struct MediaPageSpec
{
    QString typeName;      // the screen's class name, its object name
    QString dataFile;      // "-4images.dat", … in the shop folder
    int menuEntry = 1;     // the home menu entry (1 … 5) whose names title the page
    int columns = 4;
    double gapFactor = 0.04; // the gap below the top bar, of the window height
    bool hasTabs = false;
    QString busEvent;      // the sync's reload event, empty for none
    // What the data file must hold to be shown, its refused records taken out; a file that holds
    // anything else, or whose records are all refused, gives way to its backup.
    JsonRecordFilter dataFilter = nullptr;
    QString clickAction;   // the talk click report
    QString clickTargetType;
    QString clickPageLabel;
};

// The frame shared by the film, new-products, price-list and brand pages: top bar and function
// panel, the page's data file read when it opens, an optional store tab bar, the grid of local
// covers with the hover highlight, a tap that reports the click and replaces the page with its
// detail page, the restore of the saved scroll offset, and the clean-up when the page closes.
class MediaPageFrame : public QWidget
{
    Q_OBJECT
public:
    // Width bands: below 700, 700 to 1119, 1120 and above.
    enum class Band { narrow, middle, wide };
    static Band bandOf(int width);
    static constexpr int kRestoreDelayMs = 100;
    // Covers are cut to their tile's box, never above this many pixels either way.
    static constexpr int kCoverFitBox = 1600;

    ~MediaPageFrame() override;

    const MediaPageSpec &spec() const { return _spec; }
    QString shopDir() const { return _shopDir; }
    QString fontType() const { return _fonttype; }
    const MediaCells &items() const { return _items; }
    const std::vector<MediaStoreTabBar::Tab> &tabs() const { return _tabs; }
    const Json &selectedStoreId() const { return _selectedStoreId; }
    const Json &hoveredId() const { return _hoveredId; }
    bool isMenuOpen() const { return _menuOpen; }
    MediaGrid *grid() const { return _grid; }
    MediaStoreTabBar *tabBar() const { return _tabBar; }
    Header *header() const { return _header; }
    // The covers this page asked the image layer for, until it closes.
    QList<ImageSource> trackedImages() const;
    // Completes when the data file has been handled (or found missing, empty or broken).
    bool isLoaded() const { return _loaded; }

Q_SIGNALS:
    // Each time the items were set from data (a load, a payload, a tab).
    void itemsChanged();
    void loaded();
    // The shop folder is known: the two start-up tasks share this one resolution.
    void shopDirResolved();

protected:
    explicit MediaPageFrame(MediaPageSpec spec, QWidget *parent = nullptr);
    // Called by each page's constructor once it can answer the virtual calls.
    void initState();

    virtual void _handleDatas(const Json &data) = 0;
    virtual MediaTileLook tileLook(Band band) const = 0;
    virtual MediaStoreTabBar::Look tabLook(Band band) const;
    // The cover file of an item when a tile is built, nullopt for an empty box.
    virtual std::optional<QString> coverPath(const MediaItem &item) const = 0;
    virtual RouteTarget detailTarget(const Json &id) const = 0;
    // Extra state kept before leaving for the detail page (the film store).
    virtual void beforeDetail() {}

    // For the pages' filters: "<shop>/imagedatas/<folder>/<name>" when it exists and is not empty;
    // refused names are never looked up.
    std::optional<QString> existingMedia(const QString &folder, const QString &name) const;
    // The page's items and tabs, padded to whole rows; rebuilds unless the page is closing.
    void setItems(MediaCells cells);
    void setTabs(std::vector<MediaStoreTabBar::Tab> tabs);
    void setSelectedStoreId(const Json &id) { _selectedStoreId = id; }
    // Keeps data as the page's decoded data (read only). The file's data is already kept when the
    // page is handed it, so a catalogue of any size is not copied again; the data it replaces is
    // let go of off the UI thread.
    void keepData(const Json &data)
    {
        if (&data != &_data)
            keepData(Json(data));
    }
    void keepData(Json &&data);
    const Json &data() const { return _data; }
    static MediaItem itemOf(const Json &record);
    // The tab of a store record: its id and its name as the tab shows it.
    static MediaStoreTabBar::Tab tabOf(const Json &store);
    // The id the photo viewer looks the record up by: the text the data file holds ("007" stays
    // "007"), since the viewer matches ids by their text.
    static QString viewerId(const Json &id);
    // The tile sizes all pages share: grid insets and gutters by band.
    static MediaTileLook baseLook(Band band, int pageWidth);
    static void padToRows(MediaCells &cells, int columns);
    QString titleFontFamily() const;

    void resizeEvent(QResizeEvent *event) override;

private:
    void _changeId(const Json &id);
    void _changeMenuShowRight(bool open);
    virtual void _changeTab(const Json &storeid);
    void _goDetail(const Json &id, const Json &title);
    void _scrollToIndex();
    void _evictTrackedImages();
    // The cover at path cut to box, remembered for eviction.
    ImageSource _trackedFileImage(const QString &path, QSize box);

    QCoro::Task<> _getDirInit();
    QCoro::Task<> _getDataFirst();
    void _applyLook();
    void _dispose();
    void _restoreOffset();

    MediaPageSpec _spec;
    QString _shopDir;
    bool _shopDirKnown = false;
    QString _fonttype = QStringLiteral("1");
    Json _data;
    MediaCells _items;
    std::vector<MediaStoreTabBar::Tab> _tabs;
    Json _selectedStoreId = "all";
    Json _hoveredId;
    bool _menuOpen = false;
    bool _loaded = false;
    bool _closed = false;
    // False from the close on; covers still decoding then are evicted when they arrive.
    std::shared_ptr<bool> _open = std::make_shared<bool>(true);
    bool _itemsArrived = false;
    bool _restoreDue = false;
    bool _restoreDone = false;
    QTimer _restoreTimer;
    EventBus::ListenerId _listener = 0;
    QSet<QString> _trackedKeys;
    QList<ImageSource> _tracked;
    QSize _trackedBox;
    std::optional<Band> _band;

    FunctionMenuScaffold *_scaffold = nullptr;
    QWidget *_page = nullptr;
    Header *_header = nullptr;
    QWidget *_gapTop = nullptr;
    MediaStoreTabBar *_tabBar = nullptr;
    QWidget *_gapTabs = nullptr;
    MediaGrid *_grid = nullptr;
};
