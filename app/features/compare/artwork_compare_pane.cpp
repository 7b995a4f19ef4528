/*
 * Shows one work's photos in a compare column, either as a thumbnail wall or as one big zoomable
 * photo. The big view has previous and next tap strips, a film band, a top bar and zoom controls.
 * _load reads the photo list and two display settings asynchronously, drops the results of any
 * superseded load by token, and only then builds the chrome. rebuild derives each child's
 * visibility from _loading, _photos and _wallMode, and placeChildren lays them out. Wall cells and
 * film items carry an order property, and the pane's event filter turns their clicks into
 * _showBigAt.
 */
#include "features/compare/artwork_compare_pane.h"

#include "commons/storage/safe_path.h"
#include "commons/ui/device_pixels.h"
#include "widgets/artwork_hover_zoom_clip.h"
#include "features/compare/artwork_compare_add_list.h"
#include "features/compare/artwork_compare_pane_chrome.h"
#include "features/compare/artwork_photo_loader.h"
#include "widgets/pic_look_chrome_style.h"
#include "provider/pic_look_display_settings.h"
#include "widgets/pic_look_hover_chrome.h"
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_side_nav_cluster.h"
#include "widgets/pic_look_thumb_wall.h"
#include "widgets/pic_look_zoomable_view.h"
#include "widgets/loading_spinner.h"
#include "widgets/image_view.h"
#include "widgets/pressable.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kWallTopInset = 72;
constexpr int kWallDecodeSide = 1000;
constexpr int kFilmDecodeSide = 160;
constexpr int kMinBigSide = 800;
constexpr int kMaxBigSide = 2250;
constexpr int kMissingWidth = 36;
const char *const kOrderProperty = "compareOrder";

} // namespace

// Display mode and image size start from defaults and are replaced once _load reads the stored
// settings.
ArtworkComparePane::ArtworkComparePane(ArtworkCompareItem item, QString shopDir, int wallColumns, QWidget *parent)
    : QWidget(parent), _item(std::move(item)), _shopDir(std::move(shopDir)), _wallColumns(wallColumns),
      _transformController(new PicLookTransformController(this)), _displayMode(PicLookDisplaySettings::kSmart),
      _imageSize(PicLookDisplaySettings::kOriginal)
{
    setObjectName(QStringLiteral("comparePane_") + _item.idText());
    PicLookChromeStyle::declareMediaBox(this);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ArtworkComparePane { background: black; }"));

    _spinner = new LoadingSpinner(this);
    _spinner->setObjectName(QStringLiteral("comparePaneLoading"));
    _spinner->setRing(22, 2, QColor(255, 255, 255, 178));

    _empty = new QLabel(QStringLiteral("暂无照片"), this);
    _empty->setObjectName(QStringLiteral("comparePaneEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    QFont emptyFont = _empty->font();
    emptyFont.setPointSizeF(13);
    _empty->setFont(emptyFont);
    _empty->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 138); background: transparent;"));
    _empty->setAttribute(Qt::WA_TransparentForMouseEvents);

    _big = new QWidget(this);
    _big->setObjectName(QStringLiteral("comparePaneBig"));
    _zoom = new PicLookZoomableView(_transformController, _big);
    _zoom->setClipped(true);
    connect(_zoom, &PicLookZoomableView::tapped, this, [this] { _toggleMobileChrome(); });
    _missing = new QLabel(_big);
    _missing->setObjectName(QStringLiteral("comparePaneMissing"));
    _missing->setAttribute(Qt::WA_TransparentForMouseEvents);
    // If the placeholder image cannot be loaded, the missing label stays an empty 36 px square.
    const QPixmap placeholder(QStringLiteral(":/images/big_unsel.png"));
    if (!placeholder.isNull())
        _missing->setPixmap(placeholder.scaledToWidth(kMissingWidth, Qt::SmoothTransformation));
    _missing->setFixedSize(kMissingWidth, placeholder.isNull() ? kMissingWidth
                                                               : placeholder.scaledToWidth(kMissingWidth).height());
    // The tap strips are children of _big, so they exist only in the big view. They do not pass
    // mouse events up to the pane, and the pane filters their events.
    for (QWidget **strip : {&_leftStrip, &_rightStrip}) {
        *strip = new QWidget(_big);
        (*strip)->setAttribute(Qt::WA_NoMousePropagation);
        (*strip)->installEventFilter(this);
    }
    _leftStrip->setObjectName(QStringLiteral("comparePanePrevStrip"));
    _rightStrip->setObjectName(QStringLiteral("comparePaneNextStrip"));

    rebuild();
    // _load runs at once up to its first co_await; the returned task is not kept.
    auto loading = _load();
    Q_UNUSED(loading);
}

ArtworkComparePane::~ArtworkComparePane() = default;

std::optional<QString> ArtworkComparePane::fileOf(const QString &shopDir, const QString &idText, const QString &name)
{
    // If either join yields nothing, no file path is returned.
    const std::optional<QString> work = SafePath::join(shopDir + QStringLiteral("/imagedatas"), idText);
    if (!work)
        return std::nullopt;
    return SafePath::join(*work, name);
}

std::optional<QString> ArtworkComparePane::photoFile(const QString &name) const
{
    return fileOf(_shopDir, _item.idText(), name);
}

int ArtworkComparePane::bigDecodeSide(QSizeF paneSize, double devicePixelRatio)
{
    const double longest = std::max(paneSize.width(), paneSize.height()) * devicePixelRatio;
    // The longest pane side in device pixels, held to 800–2250. For example, 600×400 at ratio 2
    // gives 1200, and 300×200 at ratio 1 gives 800.
    return std::clamp(int(std::lround(longest)), kMinBigSide, kMaxBigSide);
}

double ArtworkComparePane::tapStripWidth(double paneWidth)
{
    // For example, a 300 px pane gives 84 px strips, 100 px gives 48 and 500 px gives 120.
    return std::clamp(0.28 * paneWidth, 48.0, 120.0);
}

void ArtworkComparePane::setItem(const ArtworkCompareItem &item, const QString &shopDir)
{
    // The same id text in the same folder keeps the current photos and view, and nothing is
    // reloaded.
    if (item.idText() == _item.idText() && shopDir == _shopDir)
        return;
    _item = item;
    _shopDir = shopDir;
    setObjectName(QStringLiteral("comparePane_") + _item.idText());
    auto loading = _load();
    Q_UNUSED(loading);
}

void ArtworkComparePane::setWallColumns(int wallColumns)
{
    if (wallColumns == _wallColumns)
        return;
    _wallColumns = wallColumns;
    rebuild();
}

QCoro::Task<> ArtworkComparePane::_load()
{
    // Each load takes a new token; an older load that resumes after a newer one has started sees
    // the mismatch and stops.
    const quint64 token = ++_loadToken;
    _loading = true;
    _photos.clear();
    _index = 0;
    _wallMode = true;
    resetZoom();
    // The previous work's chrome and wall are destroyed, so they are built again for the new
    // photos.
    delete _topBar;
    delete _filmBand;
    delete _zoomControls;
    delete _wall;
    rebuild();

    QPointer<ArtworkComparePane> guard(this);
    const QString shopDir = _shopDir;
    const Json workId = _item.id;
    QList<ArtworkPhoto> photos;
    // An id that could lead outside the work's own folder has no photos to show.
    if (SafePath::isSafeName(_item.idText())) {
        QCoro::Task<QList<ArtworkPhoto>> reading = ArtworkPhotoLoader::load(shopDir, workId);
        photos = co_await std::move(reading);
        if (!guard || token != _loadToken)
            co_return;
    }
    // The settings are read after the photos, and each await rechecks both the guard and the
    // token.
    QCoro::Task<QString> readingMode = PicLookDisplaySettings::load();
    const QString mode = co_await std::move(readingMode);
    if (!guard || token != _loadToken)
        co_return;
    QCoro::Task<QString> readingSize = PicLookDisplaySettings::loadImageSize();
    const QString size = co_await std::move(readingSize);
    if (!guard || token != _loadToken)
        co_return;

    // State is committed only after all three reads, so rebuild never sees a partly loaded pane.
    _photos = photos;
    _displayMode = mode;
    _imageSize = size;
    _loading = false;
    // With no photos no chrome is built, and rebuild shows the "暂无照片" label instead.
    if (!_photos.isEmpty()) {
        _topBar = ArtworkComparePaneChrome::topBar(
            [this] {
                // The add-list is opened for this work's id, and its task is not kept.
                auto opening = ArtworkCompareAddList::open(this, _item.id);
                Q_UNUSED(opening);
            },
            [this](bool hovered) {
                // In the wall the bar stays: only the big view lets it go.
                if (hovered || !_wallMode) {
                    _topBarVisible = hovered;
                    rebuild();
                }
            },
            [this] { _showBigAt(_index); }, [this] { _showThumbs(); }, _wallMode, _item.title, _topBarVisible, this);
        // The film band gets filmItem as its builder, so every item it makes is filtered by this
        // pane.
        _filmBand = ArtworkComparePaneChrome::bottomBar(
            int(_photos.size()), _index, [this](int i) { return filmItem(i); },
            [this](bool hovered) {
                _bottomBarVisible = hovered;
                rebuild();
            },
            _bottomBarVisible, this);
        _zoomControls = ArtworkComparePaneChrome::zoomControls(
            _index, int(_photos.size()), [this](int delta) { _goRelative(delta); },
            [this](bool in) { _zoomByButton(in); }, this);
    }
    rebuild();
    Q_EMIT loaded();
}

void ArtworkComparePane::resetZoom()
{
    _transformController->setValue(QTransform());
}

void ArtworkComparePane::_showBigAt(int i)
{
    // An out-of-range index is ignored and the view stays as it is.
    if (i < 0 || i >= _photos.size())
        return;
    _index = i;
    _wallMode = false;
    resetZoom();
    rebuild();
}

void ArtworkComparePane::_goRelative(int delta)
{
    const int count = int(_photos.size());
    if (count == 0)
        return;
    // The double modulo wraps both ways. For example, with 5 photos, index 0 and delta −1, −1 % 5
    // is −1 in C++, and (−1 + 5) % 5 gives 4.
    _showBigAt(((_index + delta) % count + count) % count);
}

void ArtworkComparePane::_showThumbs()
{
    _wallMode = true;
    // Back in the wall the top bar is always shown, matching the hover rule in _load.
    _topBarVisible = true;
    resetZoom();
    rebuild();
}

void ArtworkComparePane::_toggleMobileChrome()
{
    // Taps toggle the bars only in the big view of a loaded work with photos.
    if (_wallMode || _loading || _photos.isEmpty())
        return;
    _topBarVisible = !_topBarVisible;
    _bottomBarVisible = !_bottomBarVisible;
    rebuild();
}

void ArtworkComparePane::_zoomByButton(bool zoomIn)
{
    // The view fills the pane, so the pane's centre is the view's.
    PicLookImageZoom::apply(*_transformController, QRectF(_zoom->rect()).center(), zoomIn);
}

std::optional<ImageSource> ArtworkComparePane::bigSource() const
{
    // No current photo or no safe path gives no source, which shows the missing marker.
    if (_index < 0 || _index >= _photos.size())
        return std::nullopt;
    const std::optional<QString> file = photoFile(_photos[_index].url2250);
    if (!file)
        return std::nullopt;
    const ImageSource whole = ImageSource::file(*file);
    // Original mode decodes the whole file; other modes bound both sides by bigDecodeSide.
    if (PicLookDisplaySettings::isOriginal(_displayMode))
        return whole;
    const int side = bigDecodeSide(size(), DevicePixels::ratioOf(window()));
    return whole.resized(side, side);
}

bool ArtworkComparePane::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Moved to a screen of another ratio: the photo is decoded again for the new device pixels.
    if (DevicePixels::isRatioChange(event))
        updateBigView();
    return handled;
}

void ArtworkComparePane::updateBigView()
{
    const std::optional<ImageSource> source = bigSource();
    ImageView *content = _zoom->content();
    content->setFit(PicLookDisplaySettings::isFullscreenSize(_imageSize) ? ImageView::Fit::contain
                                                                         : ImageView::Fit::scaleDown);
    content->setSource(source);
    // The photo is named as the strip and the wall name it: the work's title and its number.
    content->setAccessibleName(QStringLiteral("%1 %2").arg(_item.title).arg(_index + 1));
    // The marker also shows when a source exists but its file is not on disk.
    _missing->setVisible(!source || !QFileInfo::exists(source->location()));
}

QWidget *ArtworkComparePane::wallCell(const Json &item, double width, double height)
{
    // A missing or non-integer "ordern" reads as 0.
    const auto order = item.is_object() ? item.find("ordern") : item.end();
    const int ordern = order != item.end() && order->is_number_integer() ? order->get<int>() : 0;
    // An order outside the photo list gives a blank cell of the requested size with no event
    // filter.
    if (ordern < 0 || ordern >= _photos.size()) {
        auto *blank = new QWidget;
        blank->resize(int(width), int(height));
        return blank;
    }
    auto *image = new ImageView;
    image->setFit(ImageView::Fit::cover);
    if (const std::optional<QString> file = photoFile(_photos[ordern].url1000))
        image->setSource(ImageSource::file(*file).resized(kWallDecodeSide, kWallDecodeSide));
    auto *cell = new ArtworkHoverZoomClip(image);
    cell->setObjectName(QStringLiteral("compareWallCell_%1").arg(ordern));
    cell->setAccessibleName(QStringLiteral("%1 %2").arg(_item.title).arg(ordern + 1));
    // This property is what eventFilter looks for to turn a click into a big view.
    cell->setProperty(kOrderProperty, ordern);
    cell->installEventFilter(this);
    Pressable::attach(cell);
    return cell;
}

QWidget *ArtworkComparePane::filmItem(int i)
{
    auto *image = new ImageView;
    image->setObjectName(QStringLiteral("compareFilmItem_%1").arg(i));
    image->setAccessibleName(QStringLiteral("%1 %2").arg(_item.title).arg(i + 1));
    image->setFit(ImageView::Fit::cover);
    image->setCursor(Qt::PointingHandCursor);
    Pressable::attach(image);
    if (const std::optional<QString> file = photoFile(_photos[i].url100))
        image->setSource(ImageSource::file(*file).resized(kFilmDecodeSide, kFilmDecodeSide));
    image->setProperty(kOrderProperty, i);
    image->installEventFilter(this);
    return image;
}

bool ArtworkComparePane::eventFilter(QObject *watched, QEvent *event)
{
    const bool strip = watched == _leftStrip || watched == _rightStrip;
    if (strip) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // Only a left release steps; releases of any other button are swallowed as well.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                _goRelative(watched == _leftStrip ? -1 : 1);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            // The strips take every pointer event: no zoom or pan starts on them.
            return true;
        default:
            return false;
        }
    }
    // Wall cells and film items are told apart from other watched objects by this property.
    const QVariant order = watched->property(kOrderProperty);
    if (order.isValid()) {
        // The press is consumed so only the matching release acts on the item.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const int i = order.toInt();
            // The switch is queued to run after this event returns, because rebuild hides the wall
            // whose cell is still handling the release.
            QMetaObject::invokeMethod(this, [this, i] { _showBigAt(i); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ArtworkComparePane::mouseReleaseEvent(QMouseEvent *event)
{
    // The zoomable view reports its own taps (and not the end of a drag); its releases pass on here.
    QWidget *under = childAt(event->position().toPoint());
    // Releases landing on the zoom view or its children do not toggle the bars here.
    const bool fromView = under && (under == _zoom || _zoom->isAncestorOf(under));
    if (event->button() == Qt::LeftButton && !fromView)
        _toggleMobileChrome();
    QWidget::mouseReleaseEvent(event);
}

void ArtworkComparePane::rebuildWall()
{
    // The wall is built again only when it is missing or the column count has changed, for example
    // from 3 to 2 after a work is removed.
    if (_wall && _wallBuiltColumns == _wallColumns)
        return;
    delete _wall;
    Json items = Json::array();
    for (const ArtworkPhoto &photo : std::as_const(_photos))
        items.push_back(photo.toWallMap());
    _wall = new PicLookThumbWall(
        std::move(items), [this](const Json &item, double w, double h) { return wallCell(item, w, h); }, kWallTopInset,
        _wallColumns, this);
    _wall->setStyleSheet(QStringLiteral("background: transparent;"));
    _wallBuiltColumns = _wallColumns;
    _wall->setGeometry(rect());
    // Lowered so the bars, strips and marker stay above it.
    _wall->lower();
}

void ArtworkComparePane::rebuild()
{
    const bool shown = !_loading && !_photos.isEmpty();
    _spinner->setVisible(_loading);
    _empty->setVisible(!_loading && _photos.isEmpty());
    // The wall is built lazily, only when the wall view is actually shown.
    if (shown && _wallMode)
        rebuildWall();
    if (_wall)
        _wall->setVisible(shown && _wallMode);
    _big->setVisible(shown && !_wallMode);
    if (shown && !_wallMode)
        updateBigView();
    if (_topBar) {
        ArtworkComparePaneChrome::updateTopBar(_topBar, _wallMode, _topBarVisible);
        _topBar->setVisible(shown);
    }
    if (_filmBand) {
        ArtworkComparePaneChrome::updateBottomBar(_filmBand, _index, _bottomBarVisible);
        _filmBand->setVisible(shown && !_wallMode);
    }
    if (_zoomControls) {
        _zoomControls->setCounter(_index + 1, int(_photos.size()));
        _zoomControls->setVisible(shown && !_wallMode);
    }
    placeChildren();
}

void ArtworkComparePane::placeChildren()
{
    const QRect box = rect();
    _spinner->setGeometry(box);
    _empty->setGeometry(box);
    if (_wall)
        _wall->setGeometry(box);
    _big->setGeometry(box);
    _zoom->setGeometry(_big->rect());
    // The missing marker is centred in the pane.
    _missing->move((box.width() - _missing->width()) / 2, (box.height() - _missing->height()) / 2);
    const int strip = int(std::lround(tapStripWidth(box.width())));
    _leftStrip->setGeometry(0, 0, strip, box.height());
    _rightStrip->setGeometry(box.width() - strip, 0, strip, box.height());
    // The raise order puts the marker above the photo, the strips above the marker, and the bars
    // and controls above the strips.
    _missing->raise();
    _leftStrip->raise();
    _rightStrip->raise();
    if (_topBar) {
        _topBar->setGeometry(0, ArtworkComparePaneChrome::kTopBarOffset, box.width(),
                             ArtworkComparePaneChrome::kTopBarHeight);
        _topBar->raise();
    }
    if (_filmBand) {
        _filmBand->setGeometry(0, box.height() - ArtworkComparePaneChrome::kFilmBandHeight, box.width(),
                               ArtworkComparePaneChrome::kFilmBandHeight);
        _filmBand->raise();
    }
    if (_zoomControls) {
        // The zoom controls sit 3 % of the pane width from the right edge.
        const int right = int(std::lround(0.03 * box.width()));
        const int bottom = int(std::lround(PicLookChromeStyle::sideControlsBottom(this)));
        _zoomControls->move(box.width() - right - _zoomControls->width(),
                            box.height() - bottom - _zoomControls->height());
        _zoomControls->raise();
    }
}

void ArtworkComparePane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
    // After a resize the big photo is decoded again for the new size; in the wall or while loading
    // this step is skipped.
    if (!_wallMode && !_loading)
        updateBigView();
}

PicLookThumbWall *ArtworkComparePane::wall() const
{
    return _wall;
}
