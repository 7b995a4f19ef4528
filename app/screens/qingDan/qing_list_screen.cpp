/*
 * The local works-list screen: a black page with a header, a gap, a grid of list cards and, when
 * compare is enabled, a compare bar, all inside a function-menu scaffold. start draws once with
 * defaults, then _startup resolves the shop folder, the font type and the layout, and runs the
 * first data load. Each state change goes through _rebuild, whose four _sync steps compare a key
 * or flag with what they last built. They replace the header, grid content, compare notice or
 * layout popup only when that differs. Callbacks hold a QPointer and do nothing once the screen is
 * gone.
 */
#include "screens/qingDan/qing_list_screen.h"

#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"
#include "provider/common_datas.h"
#include "screens/artWork/art_dialog.h"
#include "screens/artWork/art_settings_dialog.h"
#include "screens/artWork/artwork_cover_helpers.h"
#include "screens/artWork/artwork_grid_cover.h"
#include "screens/artWork/compare/artwork_compare_list_mixin.h"
#include "screens/artWork/compare/artwork_compare_notice.h"
#include "screens/artWork/compare/artwork_compare_select_bar.h"
#include "screens/qingDan/qing_empty_cover.h"
#include "screens/qingDan/qing_list_grid.h"
#include "screens/settings/animation_effect_settings.h"
#include "widgets/function_menu_scaffold.h"
#include "widgets/header.h"
#include "widgets/styled_dialog_styles.h"

#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Thumbnail decode bound used while the screen is hidden, in place of one derived from the column
// count and the window width.
constexpr int kUnmountedDecodeSide = 640;
} // namespace

QingListScreen::QingListScreen(Options options, QWidget *parent)
    : QWidget(parent), _datas(commonDatas::instance()), _options(std::move(options))
{
    setObjectName(_options.objectName);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // The compare helper exists only when the options ask for it; every later use checks _compare
    // first, and its callback rebuilds the screen.
    if (_options.compare)
        _compare = new ArtworkCompareListMixin(this, [this] { _rebuild(); }, _options.comparePageName);
    _buildPage();
    connect(&AnimationEffectSettings::listenable(), &AnimationEffectSettings::valueChanged, this, [this](bool on) {
        // Toggling animation effects updates the cards already built in place, without rebuilding
        // the grid.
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

void QingListScreen::start()
{
    _datas.changeIsZuopin(true);
    _rebuild();
    // start does not wait for _startup; the first draw uses the default layout and no items.
    _startLoad(_startup());
}

QCoro::Task<> QingListScreen::_startup()
{
    // Each await may outlive the screen, so self is checked after every one before a member is
    // touched.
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
    // A layout whose showTitle is false is replaced by copyWith(true) and saved before it is used.
    if (!layout.showTitle) {
        layout = layout.copyWith(true);
        QCoro::Task<> saving = ArtWorkLayoutSettings::save(_options.layoutId, layout);
        co_await std::move(saving);
        if (!self)
            co_return;
    }
    _layout = layout;
    // _started is set only after the layout is in place, so this rebuild shows the loaded layout
    // before the first data load.
    _started = true;
    _rebuild();
    QCoro::Task<> first = _getDataFirst();
    co_await std::move(first);
}

void QingListScreen::_startLoad(QCoro::Task<> &&task)
{
    // The task is taken and no handle to it is kept, so the caller neither waits for it nor sees
    // its result.
    QCoro::Task<> running = std::move(task);
    Q_UNUSED(running)
}

void QingListScreen::_finishLoad()
{
    // The count is raised before loaded is emitted, so a listener already sees the new count.
    ++_loadsDone;
    Q_EMIT loaded();
}

void QingListScreen::_setItems(Json items)
{
    // The cover size is copied from the layout when items arrive, not when the layout changes;
    // empty covers, cover widgets and the grid's height function use these copies.
    _coverWidth = _layout.coverW;
    _coverHeight = _layout.coverH;
    _items = QingListGrid::asList(items);
    // The column count is clamped to at least 1 for dealArrayN.
    dealArrayN(_items, std::max(1, _layout.columns));
    // The version bump changes the grid key, and force rebuilds the grid even if the key were
    // equal.
    ++_itemsVersion;
    _syncGrid(true);
}

// ---- page ----

void QingListScreen::_buildPage()
{
    _page = new QWidget;
    _page->setObjectName(_options.objectName + QStringLiteral("Page"));
    _page->setAutoFillBackground(true);
    QPalette palette = _page->palette();
    palette.setColor(QPalette::Window, Qt::black);
    _page->setPalette(palette);
    auto *column = new QVBoxLayout(_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _headerBox = new QWidget(_page);
    auto *headerLayout = new QVBoxLayout(_headerBox);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    column->addWidget(_headerBox);

    _gap = new QWidget(_page);
    // 36 is only the first height: each resize sets the gap to 4% of the window height, e.g. 36
    // for a 900-pixel window.
    _gap->setFixedHeight(36);
    column->addWidget(_gap);

    _grid = new QingListGrid(_page);
    column->addWidget(_grid, 1);

    if (_compare) {
        _compareBar = new ArtworkCompareSelectBar(
            0, [this] { _compare->exitCompareMode(); },
            [this] {
                // The compare run gets the items as they are now; its task is not kept.
                auto starting = _compare->startArtworkCompare(this, _items);
                Q_UNUSED(starting)
            },
            _page);
        _compareBar->setObjectName(_options.objectName + QStringLiteral("CompareBar"));
        _compareBar->hide();
        column->addWidget(_compareBar);
    }

    QPointer<QingListScreen> self(this);
    // The scaffold wraps the page and fills this widget; its menu and settings callbacks reach the
    // screen only through self.
    _scaffold = new FunctionMenuScaffold(
        _menuOpen, _page,
        [self](bool open) {
            if (self)
                self->_changeMenuShowRight(open);
        },
        [self] {
            if (self) {
                auto showing = ArtSettingsDialog::show(self);
                Q_UNUSED(showing)
            }
        },
        this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scaffold);
}

void QingListScreen::_rebuild()
{
    _syncHeader();
    _syncGrid();
    _syncCompare();
    _syncPopup();
}

void QingListScreen::_syncHeader()
{
    // QChar(0) separates title and accent so that different pairs cannot join into the same key.
    const QString key = _screenTitle() + QChar(0) + _layout.navAccentHex;
    // The header is rebuilt only when the title or the accent changed. The old one is hidden at
    // once and deleted later.
    if (_header && key == _headerKey)
        return;
    _headerKey = key;
    if (_header) {
        _header->hide();
        _header->deleteLater();
    }
    QPointer<QingListScreen> self(this);
    std::function<void()> onCompare;
    if (_compare) {
        onCompare = [self] {
            if (self)
                self->_compare->toggleCompareMode();
        };
    }
    _header = new Header(
        _screenTitle(), kEnglishTitle,
        [self](bool open) {
            if (self)
                self->_changeMenuShowRight(open);
        },
        [self] {
            if (self)
                self->_changeZuopin();
        },
        _navAccent(), onCompare, _headerBox);
    _headerBox->layout()->addWidget(_header);
    _header->show();
}

void QingListScreen::_syncGrid(bool force)
{
    const int side = _gridThumbDecodeMaxSide();
    // The key joins the layout key, the items version, the decode side, the font type and the
    // compare state. A resize that moves the decode side therefore rebuilds the grid, while other
    // resizes do not.
    const QString key = QStringList{QString::number(_layout.layoutKey()), QString::number(_itemsVersion),
                                    QString::number(side), _fontType,
                                    _compare ? QString::number(_compare->compareMode()) : QString(),
                                    _compare ? QString::number(_compare->compareSession().count()) : QString()}
                            .join(QChar(0));
    if (!force && key == _gridKey)
        return;
    _gridKey = key;
    // These values are copied into the height function, so it does not read members that may
    // change before it is called.
    const double coverW = _coverWidth;
    const double coverH = _coverHeight;
    const QFont font = _cardTitleFont();
    const bool action = _options.titleAction;
    QPointer<QingListScreen> self(this);
    _grid->setContent(
        _layout.columns, _items,
        [self](const Json &item, QWidget *parent) -> QWidget * { return self ? self->_card(item, parent) : nullptr; },
        _layout.layoutKey(),
        [coverW, coverH, font, action](int width) {
            return QingListCardFrame::heightFor(width, coverW, coverH, font, action);
        });
}

void QingListScreen::_syncCompare()
{
    if (!_compare)
        return;
    _compareBar->setVisible(_compare->compareMode());
    _compareBar->setCount(_compare->compareSession().count());
    const std::optional<QString> notice = _compare->compareNotice();
    // A notice is replaced only when the message text differs; when the notice goes away, it is
    // hidden, deleted and cleared.
    if (notice && (!_notice || _notice->message() != *notice)) {
        if (_notice)
            _notice->deleteLater();
        _notice = new ArtworkCompareNotice(*notice, this);
        _notice->show();
        _notice->raise();
    } else if (!notice && _notice) {
        _notice->hide();
        _notice->deleteLater();
        _notice.clear();
    }
}

void QingListScreen::_syncPopup()
{
    // The popup follows _layoutPopupShown: it is made when the flag is set and none exists, and
    // removed when the flag is cleared.
    if (_layoutPopupShown && !_popup) {
        ArtDialog::Options options;
        options.top = _layoutPopupTop;
        options.layoutId = _options.layoutId;
        options.settings = _layout;
        QPointer<QingListScreen> self(this);
        options.onApply = [self](const ArtWorkLayoutSettings &settings) {
            if (self)
                self->_applyLayoutSettings(settings);
        };
        options.onClose = [self] {
            if (!self)
                return;
            self->_layoutPopupShown = false;
            self->_rebuild();
        };
        _popup = new ArtDialog(options, this);
        _popup->setGeometry(rect());
        _popup->show();
        _popup->raise();
    } else if (!_layoutPopupShown && _popup) {
        _popup->hide();
        _popup->deleteLater();
        _popup.clear();
    }
    // The notice is raised last, so it stays above a popup just created.
    if (_notice)
        _notice->raise();
}

// ---- operations ----

void QingListScreen::_changeZuopin()
{
    if (_layoutPopupShown) {
        _layoutPopupShown = false;
    } else {
        // The popup's top is placed from the header's layout button, or with no button when there
        // is no header yet.
        _layoutPopupTop = ArtDialog::resolveArtDialogTop(_header ? _header->layoutButton() : nullptr, this);
        _layoutPopupShown = true;
    }
    _rebuild();
}

void QingListScreen::_applyLayoutSettings(const ArtWorkLayoutSettings &settings)
{
    // Applying a layout forces copyWith(true) as _startup does, closes the popup and drops cached
    // thumbnails before the rebuild.
    _layout = settings.copyWith(true);
    _layoutPopupShown = false;
    _thumbProviders.evictAll();
    _rebuild();
    QPointer<QingListScreen> self(this);
    // The reload runs on a later event-loop turn, after this rebuild has finished.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_startLoad(self->_getDataFirst());
    });
}

void QingListScreen::_changeMenuShowRight(bool open)
{
    // Repeated calls with the same state leave the scaffold untouched.
    if (open == _menuOpen)
        return;
    _menuOpen = open;
    _scaffold->setOpen(open);
}

void QingListScreen::_changeId(const std::optional<QString> &id)
{
    if (id == _hoveredId)
        return;
    _hoveredId = id;
    _applyHighlight();
}

void QingListScreen::_applyHighlight()
{
    for (QWidget *card : _grid->builtCards()) {
        if (auto *frame = qobject_cast<QingListCardFrame *>(card))
            frame->setHighlighted(_hoveredId && frame->property("itemId").toString() == *_hoveredId);
    }
}

std::function<void(bool)> QingListScreen::_hoverHandler(const QString &id)
{
    QPointer<QingListScreen> self(this);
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
    QFont font;
    // Font type "1" keeps the default family. The pixel size is rounded and at least 1, e.g. 13.6
    // gives 14 and 0.4 gives 1.
    if (_fontType != u"1")
        font.setFamily(QString::fromLatin1(displayFontFamily));
    font.setPixelSize(std::max(1, int(std::lround(_layout.titleFontSize))));
    font.setWeight(QFont::Normal);
    return font;
}

QColor QingListScreen::_navAccent() const { return _layout.navAccentColor(); }

int QingListScreen::_gridThumbDecodeMaxSide() const
{
    if (!isVisible())
        return kUnmountedDecodeSide;
    const QWidget *top = window();
    // The bound comes from the column count, the pixel ratio and the top window's width, falling
    // back to this widget's width.
    return artworkListThumbDecodeMaxSide(_layout.columns, devicePixelRatioF(), top ? top->width() : width());
}

QWidget *QingListScreen::_emptyCover() const { return new QingEmptyCover(_coverWidth, _coverHeight); }

QWidget *QingListScreen::_coverWidget(const std::optional<QString> &file)
{
    // A card without a cover file gets the empty cover at the current cover size.
    if (!file)
        return _emptyCover();
    return artworkGridCover(_thumbProviders.fileImage(*file, _gridThumbDecodeMaxSide()), _coverWidth, _coverHeight,
                            1.0, AnimationEffectSettings::listenable().value());
}

QWidget *QingListScreen::_networkCoverWidget(const QString &url)
{
    return artworkGridCover(_thumbProviders.networkImage(url, _gridThumbDecodeMaxSide()), _coverWidth, _coverHeight,
                            1.0, AnimationEffectSettings::listenable().value());
}

QingListCardFrame::Look QingListScreen::_cardLook() const
{
    QingListCardFrame::Look look;
    look.accent = _navAccent();
    look.titleFont = _cardTitleFont();
    look.animate = AnimationEffectSettings::listenable().value();
    return look;
}

void QingListScreen::_showMessage(const QString &text)
{
    if (!text.isEmpty())
        AppToast::show(text, this);
}

void QingListScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QWidget *top = window();
    _gap->setFixedHeight(int(std::lround((top ? top->height() : height()) * 0.04)));
    // The popup is kept the size of the whole screen.
    if (_popup)
        _popup->setGeometry(rect());
    _syncGrid();
}

ArtDialog *QingListScreen::layoutPopup() const { return _popup.data(); }
