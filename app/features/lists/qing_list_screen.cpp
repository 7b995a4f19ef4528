/*
 * Runs the frame that the list screens share. The constructor builds the page and scaffold, and
 * start() launches a startup coroutine that resolves the shop directory and font, loads the stored
 * layout, then runs the subclass's first load. Loads end in _setItems, which pads the items and
 * forces a grid sync. _rebuild refreshes the header, grid, compare chrome and layout popup from
 * the current state. The grid builds cards lazily through _card, and card callbacks reach back
 * through QPointer guards, so they do nothing once the screen is gone. The hovered id, compare
 * state and cached card look feed both card building and later highlight or animation updates.
 */
#include "features/lists/qing_list_screen.h"

#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"
#include "provider/common_datas.h"
#include "features/works/art_dialog.h"
#include "features/works/artwork_cover_helpers.h"
#include "features/works/artwork_grid_cover.h"
#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_compare_list_mixin.h"
#include "features/compare/artwork_compare_notice.h"
#include "features/compare/artwork_compare_select_badge.h"
#include "features/compare/artwork_compare_select_bar.h"
#include "features/lists/qing_empty_cover.h"
#include "features/lists/qing_list_action_button.h"
#include "features/lists/qing_list_code_overlay.h"
#include "features/lists/qing_list_data.h"
#include "features/lists/qing_list_grid.h"
#include "features/lists/qingdan_result.h"
#include "provider/animation_effect_settings.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/header.h"

#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Thumbnail decode side used while the screen is not visible, in place of the size computed from
// columns, pixel ratio and window width.
constexpr int kUnmountedDecodeSide = 640;
// Inset given to the compare badge overlay; the delete button overlays use 0.
constexpr int kBadgeInset = 8;
} // namespace

QingListScreen::QingListScreen(Options options, QWidget *parent)
    : QWidget(parent), _datas(commonDatas::instance()), _options(std::move(options))
{
    setObjectName(_options.objectName);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Created before _buildPage so that the page sees it and adds the compare bar. Its callback
    // rebuilds the whole frame so the header, grid key and bar follow the compare state.
    if (_options.compare)
        _compare = new ArtworkCompareListMixin(this, [this] { _rebuild(); }, _options.comparePageName);
    _buildPage();
    // Animation changes reach the cards already built directly; cards built later take the flag
    // from _cardLook.
    connect(&AnimationEffectSettings::listenable(), &AnimationEffectSettings::valueChanged, this, [this](bool on) {
        for (QWidget *card : _grid->builtCards()) {
            if (auto *frame = qobject_cast<QingListCardFrame *>(card))
                frame->setAnimate(on);
        }
    });
}

QingListScreen::~QingListScreen()
{
    if (_compare)
        _compare->disposeCompareNotice();
    _thumbProviders.evictAll();
    _items = Json::array();
}

// Must run only after the subclass is constructed, because _rebuild calls the pure virtual
// _screenTitle.
void QingListScreen::start()
{
    _datas.changeIsZuopin(true);
    // Rebuilt before any data arrives, so the header and an empty grid show while the startup
    // coroutine waits.
    _rebuild();
    _startLoad(_startup());
}

QCoro::Task<> QingListScreen::_startup()
{
    // Every co_await may outlive the screen, so the QPointer is checked after each wait and the
    // coroutine returns without touching members once the screen is destroyed.
    QPointer<QingListScreen> self(this);
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString shopDir = co_await std::move(resolving);
    if (!self)
        co_return;
    _shopDir = shopDir;
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));

    QCoro::Task<ArtWorkLayoutSettings> loading = ArtWorkLayoutSettings::load(_options.layoutId);
    ArtWorkLayoutSettings layout = co_await std::move(loading);
    if (!self)
        co_return;
    // A stored layout with titles off is switched on and written back. The save is awaited before
    // the layout is used and before data is loaded.
    if (!layout.showTitle) {
        layout = layout.copyWith(true);
        QCoro::Task<> saving = ArtWorkLayoutSettings::save(_options.layoutId, layout);
        co_await std::move(saving);
        if (!self)
            co_return;
    }
    // Set before _rebuild so the header, popup and grid use the loaded columns, accent and cover
    // size.
    _layout = layout;
    _started = true;
    _rebuild();
    QCoro::Task<> first = _getDataFirst();
    co_await std::move(first);
}

void QingListScreen::_startLoad(QCoro::Task<> &&task)
{
    // The task is moved into a local and dropped without being awaited, so the caller never waits
    // on the load.
    QCoro::Task<> running = std::move(task);
    Q_UNUSED(running)
}

void QingListScreen::_finishLoad()
{
    // Counted after failed loads too, so loadsDone and loaded() mark the end of a load whatever
    // its outcome.
    ++_loadsDone;
    Q_EMIT loaded();
}

void QingListScreen::_setItems(Json items)
{
    // Cover size is copied from the layout at this point, so the cards and empty covers match the
    // layout that was current when these items arrived.
    _coverWidth = _layout.coverW;
    _coverHeight = _layout.coverH;
    _items = items.is_array() ? std::move(items) : Json::array();
    // At least one column is passed, so a layout with 0 columns still pads by 1.
    dealArrayN(_items, std::max(1, _layout.columns));
    // Bumping the version makes the grid key recorded by this forced sync differ from every
    // earlier one.
    ++_itemsVersion;
    _syncGrid(true);
}

QCoro::Task<> QingListScreen::_loadItems(QCoro::Task<LocalListResult> reading, ItemsBuilder build)
{
    QPointer<QingListScreen> self(this);
    // Directory and variant are captured before the first wait, so the index read and the builder
    // use the values from when the load began, even if the layout changes meanwhile.
    const QString dir = _shopDir;
    const QString variant = _layout.imageFieldKey();
    // The lists' read has started; the index is read beside it rather than after it.
    QingListData::IndexReading indexReading = QingListData::startIndexRead(dir, variant);
    LocalListResult read = co_await std::move(reading);
    if (!self)
        co_return;
    // A failed read shows the store's message, keeps the current items and still counts as a
    // finished load.
    if (!read.ok()) {
        _showMessage(read.userMessage());
        _finishLoad();
        co_return;
    }
    QCoro::Task<QingListData::SharedIndex> indexing = QingListData::indexOf(indexReading, dir, variant);
    const QingListData::SharedIndex index = co_await std::move(indexing);
    if (!self)
        co_return;
    // Without the works the cards would lose their covers and titles: what is shown stays.
    if (index)
        _setItems(build(read, *index, variant));
    _finishLoad();
}

QCoro::Task<> QingListScreen::_changeAndReload(QCoro::Task<LocalListResult> change)
{
    QPointer<QingListScreen> self(this);
    const LocalListResult result = co_await std::move(change);
    if (!self)
        co_return;
    // Any failure shows its message, but only a Damaged status skips the reload; other failures
    // reload so the screen shows what the file holds.
    if (!result.ok())
        _showMessage(result.userMessage());
    if (result.status != LocalListResult::Status::Damaged) {
        QCoro::Task<> reloading = _getDataFirst();
        co_await std::move(reloading);
    }
}

// ---- page ----

void QingListScreen::_buildPage()
{
    // Created without a parent; it is passed to the FunctionMenuScaffold below.
    _page.page = new QWidget;
    _page.page->setObjectName(_options.objectName + QStringLiteral("Page"));
    _page.page->setAutoFillBackground(true);
    QPalette palette = _page.page->palette();
    palette.setColor(QPalette::Window, Qt::black);
    _page.page->setPalette(palette);
    _page.column = new QVBoxLayout(_page.page);
    _page.column->setContentsMargins(0, 0, 0, 0);
    _page.column->setSpacing(0);

    // Left empty here; syncHeader fills it through _page during _rebuild.
    _page.headerBox = new QWidget(_page.page);
    auto *headerLayout = new QVBoxLayout(_page.headerBox);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    _page.column->addWidget(_page.headerBox);

    _page.gap = new QWidget(_page.page);
    // 36 px is only the starting height; resizeEvent resets it to 4 % of the window height.
    _page.gap->setFixedHeight(36);
    _page.column->addWidget(_page.gap);

    _grid = new QingListGrid(_page.page);
    // Stretch 1 gives the grid all the height that the header box, gap and compare bar leave.
    _page.column->addWidget(_grid, 1);

    if (_compare) {
        // The first callback leaves compare mode. The second sends every item through _forCompare
        // to start a comparison; non-object entries pass through unchanged.
        _page.compareBar = new ArtworkCompareSelectBar(
            0, [this] { _compare->exitCompareMode(); },
            [this] {
                Json candidates = Json::array();
                for (const Json &item : _items)
                    candidates.push_back(_forCompare(item));
                auto starting = _compare->startArtworkCompare(this, std::move(candidates));
                Q_UNUSED(starting)
            },
            _page.page);
        _page.compareBar->setObjectName(_options.objectName + QStringLiteral("CompareBar"));
        _page.compareBar->hide();
        _page.column->addWidget(_page.compareBar);
    }

    QPointer<QingListScreen> self(this);
    // The scaffold wraps the page. Its open-state changes come back through _changeMenuShowRight,
    // which ignores repeats.
    _page.scaffold = new FunctionMenuScaffold(
        _menuOpen, _page.page,
        [self](bool open) {
            if (self)
                self->_changeMenuShowRight(open);
        },
        {}, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_page.scaffold);
}

void QingListScreen::_rebuild()
{
    QPointer<QingListScreen> self(this);
    ArtworkListKit::HeaderSpec header;
    header.title = _screenTitle();
    header.englishTitle = kEnglishTitle;
    header.accent = _navAccent();
    header.onMenu = [self](bool open) {
        if (self)
            self->_changeMenuShowRight(open);
    };
    header.onLayout = [self] {
        if (self)
            self->_changeZuopin();
    };
    header.compare = _compare;
    ArtworkListKit::syncHeader(_page, _header, _headerKey, header);
    // Not forced: the grid is reset only when its key changed.
    _syncGrid();
    if (_compare)
        ArtworkListKit::syncCompareChrome(_page, *_compare, _notice, this);
    ArtworkListKit::syncLayoutPopup(
        _popup, _options.layoutId, _layout, false,
        [self](const ArtWorkLayoutSettings &settings) {
            if (self)
                self->_applyLayoutSettings(settings);
        },
        [self] {
            if (self)
                self->_rebuild();
        },
        this, _notice.data(), false);
}

void QingListScreen::_syncGrid(bool force)
{
    const int side = _gridThumbDecodeMaxSide();
    // Joins, with NUL separators, everything that changes card content or look: layout, items
    // version, decode side, font and compare state. For example, selecting one more work in
    // compare mode changes the count, so all cards are rebuilt with the new badges.
    const QString key = QStringList{QString::number(_layout.layoutKey()), QString::number(_itemsVersion),
                                    QString::number(side), _fontType,
                                    _compare ? QString::number(_compare->compareMode()) : QString(),
                                    _compare ? QString::number(_compare->compareSession().count()) : QString()}
                            .join(QChar(0));
    // Resizes call this often. A resize that leaves the decode side the same keeps the built
    // cards.
    if (!force && key == _gridKey)
        return;
    _gridKey = key;
    // Reset first so _cardLook computes the accent and font from the current layout instead of
    // returning the previous cache.
    _syncedLook.reset();
    _syncedLook = _cardLook();
    // Copied by value, so the height function keeps these values until the next sync replaces it.
    const double coverW = _coverWidth;
    const double coverH = _coverHeight;
    const QFont font = _cardTitleFont();
    const bool action = _options.titleAction;
    QPointer<QingListScreen> self(this);
    _grid->setContent(
        _layout.columns, _items,
        [self](const Json &item, QWidget *parent) -> QWidget * { return self ? self->_card(item, parent) : nullptr; },
        _layout.layoutKey(),
        // Asked for every row placed while scrolling, nearly always at the same width: measured
        // once per width.
        [coverW, coverH, font, action, measuredWidth = -1, measured = 0](int width) mutable {
            // For example, a first call at width 300 measures once, further rows at 300 reuse the
            // result, and a resize to 280 measures again.
            if (width != measuredWidth) {
                measuredWidth = width;
                measured = QingListCardFrame::heightFor(width, coverW, coverH, font, action);
            }
            return measured;
        });
}

// ---- operations ----

void QingListScreen::_changeZuopin()
{
    // The popup is toggled before the rebuild, so the popup sync in _rebuild sees the new open
    // state.
    ArtworkListKit::toggleLayoutPopup(_popup, _header, this);
    _rebuild();
}

void QingListScreen::_applyLayoutSettings(const ArtWorkLayoutSettings &settings)
{
    // Titles are forced on, as at startup. The thumbnail cache is evicted so covers are decoded
    // again under the new layout.
    _layout = settings.copyWith(true);
    _popup.open = false;
    _thumbProviders.evictAll();
    _rebuild();
    QPointer<QingListScreen> self(this);
    // The reload waits for the next event-loop turn, so it starts after the popup callback that
    // called this has returned.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_startLoad(self->_getDataFirst());
    });
}

void QingListScreen::_changeMenuShowRight(bool open)
{
    if (open == _menuOpen)
        return;
    _menuOpen = open;
    _page.scaffold->setOpen(open);
}

void QingListScreen::_changeId(const std::optional<QString> &id)
{
    // A repeated id returns early, so repeated enter events do not walk the cards.
    if (id == _hoveredId)
        return;
    _hoveredId = id;
    _applyHighlight();
}

void QingListScreen::_applyHighlight()
{
    // Only built cards are updated; cards built later read _hoveredId when they are created.
    for (QWidget *card : _grid->builtCards()) {
        if (auto *frame = qobject_cast<QingListCardFrame *>(card))
            frame->setHighlighted(_hoveredId && frame->property("itemId").toString() == *_hoveredId);
    }
}

// Default for the details screens: the QR request does nothing.
QCoro::Task<> QingListScreen::_askCode(Json) { co_return; }

std::function<void()> QingListScreen::_whileAlive(std::function<void(QingListScreen &)> action)
{
    QPointer<QingListScreen> self(this);
    // The action runs only while the screen exists; after destruction the callback is a no-op.
    return [self, action = std::move(action)] {
        if (self)
            action(*self);
    };
}

QWidget *QingListScreen::_listCard(const Json &item, const QString &id, QWidget *cover, const QString &title,
                                   QWidget *parent)
{
    const bool highlighted = _hoveredId && *_hoveredId == id;
    auto *share = new QingListActionButton(QingListActionIconKind::Qrcode, _whileAlive([item](QingListScreen &screen) {
                                               auto asking = screen._askCode(item);
                                               Q_UNUSED(asking)
                                           }),
                                           highlighted ? Qt::black : Qt::white);
    auto *remove = new QingListActionButton(QingListActionIconKind::Delete, _deleteAction(item), Qt::white);
    QList<QingListCardFrame::Overlay> overlays{{remove, Qt::AlignTop | Qt::AlignRight, 0}};
    // The QR overlay is added only while the item's isShow is true; _hideShow clears the flag.
    if (item.value("isShow", false) == true)
        overlays.append({_codePreviewOverlay(item), {}, 0});
    auto *card = new QingListCardFrame(highlighted, _cardLook(), cover, title, share, overlays,
                                       _whileAlive([item](QingListScreen &screen) { screen._openCard(item); }),
                                       _hoverHandler(id), parent);
    card->setProperty("itemId", id);
    return card;
}

QWidget *QingListScreen::_workCardFrame(const Json &item, const QString &id, QWidget *cover, const QString &title,
                                        QWidget *parent)
{
    const bool highlighted = _hoveredId && *_hoveredId == id;
    QList<QingListCardFrame::Overlay> overlays;
    // In compare mode the badge shows whether the item's work is in the session. It ignores the
    // mouse, so taps reach the card and _onWorkCardTap toggles the selection.
    if (_compare && _compare->compareMode()) {
        auto *badge =
            new ArtworkCompareSelectBadge(_compare->compareSession().isSelected(ArtworkCompareItem::workIdOf(item)));
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlays.append({badge, Qt::AlignTop | Qt::AlignRight, kBadgeInset});
    } else {
        auto *remove = new QingListActionButton(QingListActionIconKind::Delete, _deleteAction(item), Qt::white);
        overlays.append({remove, Qt::AlignTop | Qt::AlignRight, 0});
    }
    auto *card = new QingListCardFrame(highlighted, _cardLook(), cover, title, nullptr, overlays,
                                       _whileAlive([item](QingListScreen &screen) { screen._onWorkCardTap(item); }),
                                       _hoverHandler(id), parent);
    card->setProperty("itemId", id);
    return card;
}

std::function<void()> QingListScreen::_deleteAction(const Json &item)
{
    return _whileAlive([item](QingListScreen &screen) {
        auto deleting = screen._deleteCollect(item);
        Q_UNUSED(deleting)
    });
}

void QingListScreen::_onWorkCardTap(const Json &item)
{
    if (_compare && _compare->compareMode()) {
        // Toggled with the _forCompare copy, so the session holds the card's cover as _thumb.
        _compare->toggleCompareItem(_forCompare(item));
        return;
    }
    _openCard(item);
}

// By default there is no cover, so _forCompare sets "_thumb" to null.
std::optional<ImageSource> QingListScreen::_compareCover(const Json &) const { return std::nullopt; }

Json QingListScreen::_forCompare(const Json &item) const
{
    // Non-object entries, such as padding, are returned unchanged.
    if (!item.is_object())
        return item;
    Json copy = item;
    const std::optional<ImageSource> cover = _compareCover(item);
    // The cover's location as text, or null when there is no cover or its source is null.
    copy["_thumb"] = cover && !cover->isNull() ? Json(toStd(cover->location())) : Json();
    return copy;
}

std::function<void(bool)> QingListScreen::_hoverHandler(const QString &id)
{
    QPointer<QingListScreen> self(this);
    // A leave clears the hover only when it comes from the hovered card. A late leave from card A
    // after entering card B therefore keeps B highlighted.
    return [self, id](bool entered) {
        if (!self)
            return;
        if (entered)
            self->_changeId(id);
        else if (self->_hoveredId == id)
            self->_changeId(std::nullopt);
    };
}

QFont QingListScreen::_cardTitleFont() const
{
    return ArtworkListKit::displayFont(_fontType, _layout.titleFontSize, QFont::Normal);
}

QColor QingListScreen::_navAccent() const { return _layout.navAccentColor(); }

int QingListScreen::_gridThumbDecodeMaxSide() const
{
    if (!isVisible())
        return kUnmountedDecodeSide;
    const QWidget *top = window();
    // Sized from the top-level window's width, falling back to the screen's own width.
    return artworkListThumbDecodeMaxSide(_layout.columns, devicePixelRatioF(), top ? top->width() : width());
}

QWidget *QingListScreen::_emptyCover() const { return new QingEmptyCover(_coverWidth, _coverHeight); }

QString QingListScreen::_itemId(const Json &item) const { return QingdanResult::textOf(item, "id"); }

QWidget *QingListScreen::_codePreviewOverlay(const Json &item)
{
    QPointer<QingListScreen> self(this);
    // A tap on the overlay hides it through _hideShow, guarded by the QPointer.
    return new QingListCodeOverlay(jsonString(item, "codeImg"), [self, item] {
        if (self)
            self->_hideShow(item);
    });
}

void QingListScreen::_hideShow(const Json &item)
{
    const QString id = _itemId(item);
    // Only the first non-null entry with a matching id is changed; padding entries are skipped.
    for (Json &entry : _items) {
        if (entry.is_null() || _itemId(entry) != id)
            continue;
        entry["isShow"] = false;
        break;
    }
    // After the tap has been handled: the overlay that was tapped goes with the rebuild.
    QPointer<QingListScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_syncGrid(true);
    });
}

QWidget *QingListScreen::_coverWidget(const std::optional<QString> &file)
{
    // A missing file gives the placeholder at the current cover size.
    if (!file)
        return _emptyCover();
    return artworkGridCover(_thumbProviders.fileImage(*file, _gridThumbDecodeMaxSide()), _coverWidth, _coverHeight,
                            1.0, AnimationEffectSettings::listenable().value());
}

QWidget *QingListScreen::_sourceCoverWidget(const std::optional<ImageSource> &source)
{
    if (!source || source->isNull())
        return _emptyCover();
    // File sources go through the file cache; any other source is loaded as a network image.
    if (source->kind() == ImageSource::Kind::file)
        return _coverWidget(source->location());
    return artworkGridCover(_thumbProviders.networkImage(source->location(), _gridThumbDecodeMaxSide()), _coverWidth,
                            _coverHeight, 1.0, AnimationEffectSettings::listenable().value());
}

QingListCardFrame::Look QingListScreen::_cardLook() const
{
    // The cached look is reused, but animate is read again each time, so a toggle since the last
    // sync is honoured.
    if (_syncedLook) {
        QingListCardFrame::Look look = *_syncedLook;
        look.animate = AnimationEffectSettings::listenable().value();
        return look;
    }
    QingListCardFrame::Look look;
    look.accent = _navAccent();
    look.titleFont = _cardTitleFont();
    look.animate = AnimationEffectSettings::listenable().value();
    return look;
}

void QingListScreen::_showMessage(const QString &text)
{
    // Empty texts are dropped, so results without a message show nothing.
    if (!text.isEmpty())
        AppToast::show(text, this);
}

void QingListScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QWidget *top = window();
    // 4 % of the window height; for example, a 900 px window gives lround(36.0) = 36 px.
    _page.gap->setFixedHeight(int(std::lround((top ? top->height() : height()) * 0.04)));
    // The open layout popup is kept covering the whole screen.
    if (_popup.dialog)
        _popup.dialog->setGeometry(rect());
    // Not forced: the cards are rebuilt only if the new width changed the decode side.
    _syncGrid();
}

ArtDialog *QingListScreen::layoutPopup() const { return _popup.dialog.data(); }
