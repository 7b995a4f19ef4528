#pragma once

#include "commons/json_util.h"
#include "commons/storage/shared_helper.h"
#include "features/works/art_work_layout_settings.h"
#include "features/works/artwork_grid_thumb_provider_cache.h"
#include "features/works/artwork_list_kit.h"
#include "features/lists/local_list_store.h"
#include "features/lists/qing_list_card_frame.h"
#include "features/lists/qing_works_index.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class ArtDialog;
class ArtworkCompareListMixin;
class ArtworkCompareNotice;
class ArtworkCompareSelectBar;
class FunctionMenuScaffold;
class Header;
class QVBoxLayout;
class QingListGrid;
class commonDatas;

// The frame that the list screens share: the function panel around a black page holding the top
// bar ("WORKS LIST" under the screen's title, tinted with the layout's accent), a gap of 4 % of the
// window height and the card grid; the in-page layout popup with the screen's own stored layout
// (always with titles on); the hovered card; the card title style; the thumbnails, evicted when
// the screen goes; on the details screens the compare mode with its bar and notice.
// A screen sets its items with _setItems after each load and builds its cards in _card.
class QingListScreen : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kEnglishTitle = QStringLiteral("WORKS LIST");

    ~QingListScreen() override;

    // ---- what the screen shows (for its tests) ----
    const Json &items() const { return _items; }
    const ArtWorkLayoutSettings &layout() const { return _layout; }
    const QString &shopDir() const { return _shopDir; }
    const QString &fontType() const { return _fontType; }
    const std::optional<QString> &hoveredId() const { return _hoveredId; }
    bool menuOpen() const { return _menuOpen; }
    bool layoutPopupShown() const { return _popup.open; }
    ArtDialog *layoutPopup() const;
    Header *header() const { return _header; }
    QingListGrid *grid() const { return _grid; }
    ArtworkCompareListMixin *compare() const { return _compare; }
    const ArtworkGridThumbProviderCache &thumbProviders() const { return _thumbProviders; }
    // Loads finished since the screen started.
    int loadsDone() const { return _loadsDone; }

Q_SIGNALS:
    // After every load that set the items, and after a load that kept them (failure).
    void loaded();

protected:
    struct Options
    {
        int layoutId = -100;
        QString objectName;
        // The details screens: compare button, bar and notices, under this page name.
        bool compare = false;
        QString comparePageName;
        // The lists screens: the QR button in the title row.
        bool titleAction = false;
    };

    QingListScreen(Options options, QWidget *parent);
    // Called by the screen at the end of its constructor: marks the works section and starts up.
    void start();

    virtual QString _screenTitle() const = 0;
    virtual QCoro::Task<> _getDataFirst() = 0;
    virtual QWidget *_card(const Json &item, QWidget *parent) = 0;
    // What a card does with its item: its delete button, and its tap outside compare mode. The
    // cards call these only while the screen lives.
    virtual QCoro::Task<> _deleteCollect(Json item) = 0;
    virtual void _openCard(const Json &item) = 0;
    // A lists screen's QR button; the details screens have none.
    virtual QCoro::Task<> _askCode(Json item);
    // The cover a details screen's card shows for the item, which the compare page shows too.
    virtual std::optional<ImageSource> _compareCover(const Json &item) const;

    // Reads the font preference again (the server lists do at every load); the cards follow it
    // from the next items on.
    void _readFontPreference() { _fontType = SharedHelper::getString(QStringLiteral("fonttype")); }
    // Pads the items to whole rows and shows them.
    void _setItems(Json items);
    // A load: reads the lists while a worker reads the works index, then turns them into items with
    // the index and the layout's cover variant. A read that fails keeps what is shown and says why.
    using ItemsBuilder = std::function<Json(LocalListResult &read, const QingWorksIndex &index, const QString &variantKey)>;
    QCoro::Task<> _loadItems(QCoro::Task<LocalListResult> reading, ItemsBuilder build);
    // A change of the file, then a reload, which shows what the file holds also after a failed
    // save; a damaged file is left as shown.
    QCoro::Task<> _changeAndReload(QCoro::Task<LocalListResult> change);
    // Starts a load and lets it run; it checks the screen after every wait.
    void _startLoad(QCoro::Task<> &&task);
    void _finishLoad();
    // The cover of a card: the file from the thumbnail cache, else the placeholder.
    QWidget *_coverWidget(const std::optional<QString> &file);
    // The cover of a card from a file or a web address (the server lists), from the thumbnail
    // cache; none gives the placeholder.
    QWidget *_sourceCoverWidget(const std::optional<ImageSource> &source);
    QingListCardFrame::Look _cardLook() const;
    // A lists screen's card: the QR button in the title row (black while highlighted), the delete
    // button at the top right, and the QR overlay while the item's "isShow" holds; a tap elsewhere
    // opens the list. The frame takes the cover.
    QWidget *_listCard(const Json &item, const QString &id, QWidget *cover, const QString &title, QWidget *parent);
    // A details screen's card: in compare mode the selection badge of the item's work, otherwise
    // the delete button; a tap goes to _onWorkCardTap.
    QWidget *_workCardFrame(const Json &item, const QString &id, QWidget *cover, const QString &title, QWidget *parent);
    // In compare mode a tap selects or drops the item's work; otherwise it opens the card.
    void _onWorkCardTap(const Json &item);
    // The item as the compare feature takes it: with its card's cover as "_thumb".
    Json _forCompare(const Json &item) const;
    // A card's hover handler, by the card's id.
    std::function<void(bool)> _hoverHandler(const QString &id);
    void _rebuild();
    void _syncGrid(bool force = false);
    void _showMessage(const QString &text);

    commonDatas &_datas;
    Json _items = Json::array();
    double _coverWidth = ArtWorkLayoutSettings::kDefaultCoverW;
    double _coverHeight = ArtWorkLayoutSettings::kDefaultCoverH;
    bool _started = false;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class QingListScreenTestPeer;

    // ---- the frame's operations ----
    void _changeZuopin();
    void _applyLayoutSettings(const ArtWorkLayoutSettings &settings);
    void _changeMenuShowRight(bool open);
    void _changeId(const std::optional<QString> &id);
    QFont _cardTitleFont() const;
    QColor _navAccent() const;
    int _gridThumbDecodeMaxSide() const;
    QWidget *_emptyCover() const;
    // The lists screens' QR overlay over a card's item; a tap hides it and reaches no card.
    QWidget *_codePreviewOverlay(const Json &item);
    void _hideShow(const Json &item);
    // An item's id as the screen's cards compare it: a text or number "id" as text, else "".
    virtual QString _itemId(const Json &item) const;

    // A card's callback that acts on this screen only while it lives.
    std::function<void()> _whileAlive(std::function<void(QingListScreen &)> action);
    std::function<void()> _deleteAction(const Json &item);
    QCoro::Task<> _startup();
    void _buildPage();
    void _applyHighlight();

    Options _options;
    ArtworkCompareListMixin *_compare = nullptr;
    ArtWorkLayoutSettings _layout;
    QString _shopDir;
    QString _fontType = QStringLiteral("1");
    std::optional<QString> _hoveredId;
    bool _menuOpen = false;
    ArtworkListKit::Popup _popup;
    ArtworkGridThumbProviderCache _thumbProviders;
    int _loadsDone = 0;
    quint64 _itemsVersion = 0;

    // The frame's parts: the kit's page holds the top bar's box and the compare bar.
    ArtworkListKit::Page _page;
    Header *_header = nullptr;
    QingListGrid *_grid = nullptr;
    QPointer<ArtworkCompareNotice> _notice;
    QString _headerKey;
    QString _gridKey;
    // The cards' accent and title font as of the last grid sync (which every change of layout or
    // font preference goes through), so a card built while scrolling measures nothing again.
    std::optional<QingListCardFrame::Look> _syncedLook;
};
