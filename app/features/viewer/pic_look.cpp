/*
 * Shows the photos of one entry full screen. The constructor starts an asynchronous read of the
 * entry's data file, which fills _photos. Most state changes go through _safeSetState, which
 * applies the change and then has build() re-derive every layer (large photo, wall, top and bottom
 * bars, side cluster) from the member fields. Moves between photos run through _goToIndex, which
 * pre-loads the target and lets only the latest request show. Zooming hands the scale to _quality,
 * whose effects swap to a higher-quality source and back on a timer. Around the shown photo,
 * neighbours are pre-decoded and far ones evicted, while the shared image cache is narrowed for
 * the viewer's lifetime.
 */
#include "features/viewer/pic_look.h"

#include "commons/platform/image_srgb_normalizer.h"
#include "commons/ui/device_pixels.h"
#include "commons/ui/navigator.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "provider/common_datas.h"
#include "provider/list_mode.h"
#include "features/works/art_settings_dialog.h"
#include "widgets/pic_look_backdrop.h"
#include "widgets/artwork_hover_zoom_clip.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_chrome_style.h"
#include "provider/pic_look_display_settings.h"
#include "widgets/pic_look_hover_chrome.h"
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_side_nav_cluster.h"
#include "widgets/pic_look_thumb_wall.h"
#include "features/viewer/pic_look_work_title.h"
#include "widgets/pic_look_zoomable_view.h"
#include "widgets/loading_spinner.h"
#include "commons/ui/screen_targets.h"
#include "features/talk/talk_events.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/image_view.h"
#include "features/viewer/pic_look_cross_fade.h"
#include "features/viewer/pic_look_entry_gatherer.h"
#include "features/viewer/pic_look_keys.h"
#include "features/viewer/pic_look_routes.h"
#include "features/viewer/pic_look_tap_box.h"
#include "features/viewer/pic_look_thumb_strip.h"
#include "features/viewer/pic_look_top_bar_icon.h"
#include "widgets/pressable.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {

// A function-local static shared by every viewer. It is empty until a test sets it, and while
// empty, now() uses the monotonic clock.
PicLook::Clock &clockOverride()
{
    static PicLook::Clock clock;
    return clock;
}

qint64 monotonicMicros()
{
    // The timer starts on the first call, so values count from that moment. Nanoseconds become
    // microseconds by integer division.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

// The backdrop of the frosted chrome follows the photo this long after it changes.
constexpr int kBackdropDelayMs = 16;
// How long a neighbour pre-load waits for the photo on screen to finish decoding.
constexpr int kShownFirstWaitMs = 2000;

// exists is false both for a missing path and for a file that could not be opened. Callers treat
// both cases as no data.
struct FileText
{
    bool exists = false;
    QString text;
};

FileText readPrimary(const QString &path)
{
    QFile file(path);
    // A directory or an unopenable path gives the default value, with exists false and empty text.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return {true, QString::fromUtf8(file.readAll())};
}

// The blocking read runs on the global thread pool while the caller's coroutine is suspended. The
// path is taken by value so it outlives the caller's frame.
QCoro::Task<FileText> readPrimaryOffThread(QString path)
{
    QFuture<FileText> reading = QtConcurrent::run(readPrimary, path);
    co_return co_await reading;
}

} // namespace

// The override is process-wide, so it affects every viewer. Passing an empty Clock makes now()
// fall back to the monotonic timer again.
void PicLook::setClockForTests(Clock clock)
{
    clockOverride() = std::move(clock);
}

// Delegates with the number as decimal text, so id 42 and the text "42" give the same viewer.
PicLook::PicLook(qint64 id, QString dataFile, QWidget *parent) : PicLook(QString::number(id), std::move(dataFile), parent) {}

PicLook::PicLook(QString id, QString dataFile, QWidget *parent)
    : QWidget(parent), _id(std::move(id)), _dataFile(std::move(dataFile)), _self(this),
      _transformController(new PicLookTransformController(this))
{
    setObjectName(QStringLiteral("PicLook"));
    setAutoFillBackground(false);
    // Created before makeLayers because the cross-fade built there takes both this view and its
    // content.
    _zoomView = new PicLookZoomableView(_transformController);
    _zoomView->setClipped(false);
    // _getBigPic sets the fit again on every build, choosing contain when the full-screen size
    // setting applies.
    _zoomView->content()->setFit(ImageView::Fit::scaleDown);
    _zoomView->hide();
    makeLayers();
    // The label and the spinner are children of _bigArea, so they can only be made after
    // makeLayers has created it.
    _empty = new QLabel(_bigArea);
    _empty->setObjectName(QStringLiteral("picLookEmpty"));
    _empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    _empty->setAlignment(Qt::AlignCenter);
    const QPixmap emptyImage(QStringLiteral(":/images/big_unsel.png"));
    // A missing resource leaves the label blank.
    if (!emptyImage.isNull())
        _empty->setPixmap(emptyImage.scaledToWidth(40, Qt::SmoothTransformation));
    _spinner = new LoadingSpinner(_bigArea);
    _spinner->setObjectName(QStringLiteral("picLookLoading"));
    _spinner->hide();

    // Single-shot, and publishBackdrop does not restart it while it runs, so a burst of requests
    // renders the backdrop once.
    _backdropTimer.setSingleShot(true);
    _backdropTimer.setInterval(kBackdropDelayMs);
    connect(&_backdropTimer, &QTimer::timeout, this, [this] { renderBackdrop(); });
    _switchBackTimer.setObjectName(QStringLiteral("picLookSwitchBackTimer"));
    // Armed by syncSwitchBackTimer from _quality's pending deadline. When it fires, _quality
    // decides whether to leave the high-quality source.
    _switchBackTimer.setSingleShot(true);
    connect(&_switchBackTimer, &QTimer::timeout, this, &PicLook::onSwitchBackTimer);

    // The cache is narrowed once the first frame is up, so opening costs nothing extra.
    QTimer::singleShot(0, this, [this] { _applyImageCacheLimit(); });
    // Every change of the transform, including the reset done on navigation, re-evaluates the zoom
    // quality against the new scale.
    connect(_transformController, &PicLookTransformController::valueChanged, this,
            [this] { _handleZoomMatrixChange(); });
    // A negative vertical scroll delta asks for the full-quality source at once, without waiting
    // for the scale to change.
    connect(_zoomView, &PicLookZoomableView::scrollSignal, this, [this](QPointF delta) {
        if (delta.y() < 0)
            _switchToOriginalForCurrentZoom();
    });
    connect(_zoomView, &PicLookZoomableView::tapped, this, [this] { _changeIpadTopBottom(); });
    // Under a dialog (its own settings, a list chooser) the keys belong to what is above it.
    _keys = new PicLookKeys(this, {.listening = [this] { return !_leaving && _isTopRoute(); },
                                   .previous = [this] { _prevImage(); },
                                   .next = [this] { _nextImage(); },
                                   .back = [this] { _goBack(); }});

    // Guards the two settings coroutines below, which may resume after the viewer has been
    // destroyed.
    QPointer<PicLook> self(this);
    // Started from the event loop: a small entry can be read and handled without suspending,
    // and its signals must reach whoever connects right after construction.
    QTimer::singleShot(0, this, [this] { _getDataFirst(); });
    // The display mode decides whether quality switching is enabled, so it is applied inside the
    // same rebuild.
    auto readMode = [](QPointer<PicLook> self) -> QCoro::Task<> {
        QCoro::Task<QString> loading = PicLookDisplaySettings::load();
        const QString mode = co_await std::move(loading);
        if (self)
            self->_safeSetState([&] {
                self->_displayMode = mode;
                self->applyDisplaySettings();
            });
    };
    // The task is not awaited. It runs until its first suspension and then finishes on its own.
    readMode(self);
    auto readSize = [](QPointer<PicLook> self) -> QCoro::Task<> {
        QCoro::Task<QString> loading = PicLookDisplaySettings::loadImageSize();
        const QString size = co_await std::move(loading);
        if (self)
            self->_safeSetState([&] { self->_imageSize = size; });
    };
    readSize(self);
    // A viewer not opened from a list detail drops the context of a work opened from a list.
    QTimer::singleShot(0, this, [] {
        commonDatas &datas = commonDatas::instance();
        if (!datas.isQinDetail()) {
            datas.changeQingdanZuopinId(-1);
            datas.changeIsQindan(false);
        }
    });
    // Builds every layer once from the default fields, so the viewer shows something before any
    // data arrives.
    build();
}

PicLook::~PicLook()
{
    // No key may reach a viewer that is half gone.
    delete _keys;
    _keys = nullptr;
    _switchBackTimer.stop();
    _backdropTimer.stop();
    // The layers go first, while the state their callbacks read still exists.
    delete _scaffold;
    _scaffold = nullptr;
    // Drops the large decodes around the current photo before the cache limits go back to their
    // saved values.
    _evictBigImageCaches();
    // Puts back the limits saved by _applyImageCacheLimit. If that never ran, nothing changes.
    _restoreImageCacheLimit();
    _photos.clear();
    _wallItems.clear();
    // The list form closes with the viewer, once it is gone.
    QTimer::singleShot(0, qApp, [] { commonDatas::instance().changeqingdanformstatus(false); });
}

// Microseconds, taken from the test clock when one is set.
qint64 PicLook::now() const
{
    return clockOverride() ? clockOverride()() : monotonicMicros();
}

// ---- entry loading ----

void PicLook::_safeSetState(const std::function<void()> &change)
{
    // _self is set to this at construction and is checked here, so a change arriving after
    // teardown does nothing. Every change is followed by a full build, so callers group related
    // fields into one lambda.
    if (!_self)
        return;
    change();
    build();
}

QCoro::Task<> PicLook::_getDataFirst()
{
    QPointer<PicLook> self(this);
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString shopDir = co_await std::move(resolving);
    const QString listMode = SharedHelper::getValue(ListMode::kPreference, QStringLiteral("string")).value.toString();
    const SharedHelper::Read imageType = SharedHelper::getValue(QStringLiteral("imagetype"), QStringLiteral("int"));
    if (!self)
        co_return;
    _shopDir = shopDir;
    _listMode = listMode;
    // A missing or unreadable imagetype preference becomes -1 for the gatherer.
    _imageType = imageType.ok ? imageType.value.toLongLong() : -1;
    // Rebuilt with the resolved directory, because every photo path is looked up through it.
    _tiers = PicLookImageTiers(_shopDir, _dataFile, _id);

    const QString path = _shopDir + u'/' + _dataFile;
    QCoro::Task<FileText> reading = readPrimaryOffThread(path);
    const FileText file = co_await std::move(reading);
    if (!self)
        co_return;
    // A missing or empty file skips handling, but startFinished is still emitted below, so
    // listeners learn that the start has ended either way.
    if (file.exists && !file.text.isEmpty()) {
        QCoro::Task<std::optional<Json>> decoding = decodeJsonOffMainThreadIfLarge(file.text);
        const std::optional<Json> data = co_await std::move(decoding);
        if (!self)
            co_return;
        // Text that is not JSON is logged and then treated like an empty entry.
        if (!data) {
            AppLogger::warn(QStringLiteral("image"),
                            QStringLiteral("piclook_data_unreadable file=%1 reason=not_json").arg(_dataFile));
        } else {
            QCoro::Task<> handling = _handleDatas(*data);
            co_await std::move(handling);
            if (!self)
                co_return;
        }
    }
    // Set only after the data has been handled, so a change of device ratio before this point
    // triggers no rebuild in event().
    _started = true;
    Q_EMIT startFinished();
}

QCoro::Task<> PicLook::_handleDatas(Json data)
{
    QPointer<PicLook> self(this);
    // Awaited first: when the title has to come from the works index, the photos appear only after
    // that read.
    QCoro::Task<> tracking = _trackDetailOpened(data);
    co_await std::move(tracking);
    if (!self)
        co_return;

    const PicLookGathered gathered = PicLookEntryGatherer::gather(data, _id, _dataFile, _shopDir, _imageType);
    if (gathered.error) {
        // What was gathered before the fault is not shown: a half-read entry would mislead.
        AppLogger::warn(QStringLiteral("image"), QStringLiteral("piclook_data_unreadable file=%1 reason=%2")
                                                     .arg(_dataFile, *gathered.error));
        co_return;
    }
    // Applied before the photos are stored, so the rebuilds that follow already show the wall.
    if (gathered.startOnWall)
        _safeSetState([&] { _viewMode = 1; });
    // The raw data is kept for _dealImage. Clearing both wall flags lets _ensurePicWallPrepared
    // build the wall from this data anew.
    _rawData = std::move(data);
    _wallPrepared = false;
    _wallPreparing = false;

    if (gathered.photos.isEmpty()) {
        _safeSetState([&] {
            _photos.clear();
            _currentIndex = -1;
            _wallItems.clear();
            // Bumping the generation makes _getPicWall and _getBottomBar rebuild their items from
            // the emptied lists.
            ++_wallGeneration;
        });
        co_return;
    }
    // Stored without a rebuild. The next _safeSetState call shows the new photos.
    _photos = gathered.photos;
    _wallItems.clear();
    ++_wallGeneration;
    if (_viewMode != 1) {
        // For an image as the first entry, the spinner shows while its decode is pre-loaded, so
        // the photo appears already decoded. A video starts at once.
        if (!PicLookImageTiers::isVideoEntry(_photos, 0)) {
            _safeSetState([&] { _loadingFirst = true; });
            const std::optional<QString> first = _bigImageFilePath(0);
            if (first && !first->isEmpty() && QFileInfo(*first).isFile()) {
                QCoro::Task<> preloading = _precacheImagePath(first, 0);
                co_await std::move(preloading);
                if (!self)
                    co_return;
            }
        }
        // Index 0 is set only after the pre-load, in the same rebuild that hides the spinner.
        _safeSetState([&] {
            _currentIndex = 0;
            _loadingFirst = false;
        });
        // Both tasks start only after the index is set, because the neighbour pre-load needs
        // _currentIndex to be 0 or more.
        _schedulePrecacheNeighbors();
        _ensureDetailThumbsSrgb({});
    } else {
        _safeSetState([&] {
            _currentIndex = 0;
            _loadingFirst = false;
        });
        // In wall mode no large photo is pre-loaded. The wall items are gathered instead.
        _ensurePicWallPrepared();
    }
}

QCoro::Task<> PicLook::_trackDetailOpened(Json data)
{
    // Reported once per viewer, even if _handleDatas runs again.
    if (_talkReported)
        co_return;
    _talkReported = true;
    QPointer<PicLook> self(this);
    const auto [pageName, targetType] = PicLookEntryGatherer::detailKind(_dataFile);
    // Copied because the report at the end may run after the viewer has gone.
    const QString id = _id;
    QString title = PicLookEntryGatherer::titleFromLists(data, _id);
    // Only the works file falls back to the works index when the lists carry no title.
    if (title.isEmpty() && _dataFile == PicLookEntryGatherer::kWorksDetails) {
        QCoro::Task<QString> looking = _titleFromWorksIndex();
        title = co_await std::move(looking);
    }
    // Written back only when the viewer is still alive and the title really differs, so no rebuild
    // happens for nothing.
    if (self && !title.isEmpty() && title != _title)
        _safeSetState([&] { _title = title; });
    // Reported even when the viewer was closed meanwhile: the customer saw the entry.
    TalkEvents::page(pageName, QStringLiteral("picLook"), id, title, targetType);
}

QCoro::Task<QString> PicLook::_titleFromWorksIndex()
{
    // Without a shop directory there is no index to read, and the caller keeps an empty title.
    if (_shopDir.isEmpty())
        co_return QString();
    // Copied before the awaits, because the viewer may be destroyed while the index is read.
    const QString id = _id;
    QCoro::Task<FileText> reading = readPrimaryOffThread(_shopDir + QStringLiteral("/-6images.dat"));
    const FileText file = co_await std::move(reading);
    if (!file.exists || file.text.isEmpty())
        co_return QString();
    QCoro::Task<std::optional<Json>> decoding = decodeJsonOffMainThreadIfLarge(file.text);
    const std::optional<Json> index = co_await std::move(decoding);
    co_return index ? PicLookEntryGatherer::titleFromLists(*index, id) : QString();
}

// Quality switching is off in "original" mode, where _displayImageProvider already shows the raw
// file.
void PicLook::applyDisplaySettings()
{
    _quality.setEnabled(_displayMode != u"original");
}

// The full-screen size applies only to the works file.
bool PicLook::_useFullscreenImageSize() const
{
    return _dataFile == PicLookEntryGatherer::kWorksDetails && PicLookDisplaySettings::isFullscreenSize(_imageSize);
}

// Runs every sub-build on each state change. Several of them compare against what they last built
// (source, generation, title key), so unchanged parts are left alone.
void PicLook::build()
{
    // Read on every build, so a move to a screen with another ratio is picked up.
    _devicePixelRatio = DevicePixels::ratioOf(this);
    _getBigPic();
    _getPicWall();
    _getTopBar();
    _getBottomBar();
    _getBottomBtn();
    // A hidden band's hover strip rises when the band changes; the fixed controls stay on top.
    _topButtons->raise();
    _cluster->raise();
    Q_EMIT rebuilt();
}

void PicLook::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void PicLook::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the scaffold is placed here. The layers are laid out when _stack itself is resized,
    // through eventFilter.
    _scaffold->setGeometry(rect());
}

// ---- image tiers ----

std::optional<QString> PicLook::_bigImageFilePath(int i) const
{
    return _tiers.bigImageFilePath(_photos, i);
}

QSize PicLook::_bigImageDecodeCapPx() const
{
    return PicLookImageTiers::bigImageDecodeCapPx(this);
}

ImageSource PicLook::_bigImageProviderNow(const QString &file) const
{
    return PicLookImageTiers::bigImageProvider(file, _devicePixelRatio, _bigImageDecodeCapPx());
}

ImageSource PicLook::_displayImageProvider(const QString &file, int i, bool zoomQuality) const
{
    // In "original" mode the raw file is shown at any zoom. With zoom quality on, the best-quality
    // file for the index is used. Otherwise the decode is capped to the screen size.
    if (PicLookDisplaySettings::isOriginal(_displayMode))
        return PicLookImageTiers::raw2250ImageProvider(file);
    if (zoomQuality)
        return PicLookImageTiers::originalImageProvider(_tiers.resolveBestQualityFileForIndex(_photos, i),
                                                        _devicePixelRatio);
    return _bigImageProviderNow(file);
}

// ---- zoom quality ----

void PicLook::_handleZoomMatrixChange()
{
    if (!_self || !_quality.enabled())
        return;
    // The larger of the two axis scales decides the quality. The timer is synced after each
    // effect, because _quality may have set or cleared a deadline.
    const double scale = PicLookImageZoom::maxScaleOnAxis(_transformController->value());
    applyQualityEffect(_quality.onScaleChanged(scale, now()), true);
    syncSwitchBackTimer();
}

void PicLook::_switchToOriginalForCurrentZoom()
{
    // Skipped when zoom quality is already on, so repeated scrolls do not restart the switch.
    if (!_quality.enabled() || _zoomQuality)
        return;
    applyQualityEffect(_quality.switchToOriginal(now()), true);
    syncSwitchBackTimer();
}

void PicLook::applyQualityEffect(PicLookZoomQuality::Effect effect, bool rebuild)
{
    if (effect == PicLookZoomQuality::Effect::none)
        return;
    const bool on = effect == PicLookZoomQuality::Effect::turnedOn;
    // rebuild is false when a navigation rebuilds right after, so the flag is set without a second
    // build.
    if (rebuild)
        _safeSetState([&] { _zoomQuality = on; });
    else
        _zoomQuality = on;
    // Turning the quality off frees the full-quality decode of the current photo. The non-rebuild
    // path defers that eviction itself.
    if (!on && rebuild)
        _evictCurrentOriginalImage(_currentIndex);
}

void PicLook::syncSwitchBackTimer()
{
    const std::optional<qint64> deadline = _quality.pendingDeadline();
    if (!deadline) {
        _switchBackTimer.stop();
        return;
    }
    const qint64 waitUs = std::max<qint64>(0, *deadline - now());
    // The wait is rounded up to whole milliseconds (1500 µs gives 2 ms), so the timer is not set
    // short of the deadline. A deadline that has passed gives 0.
    _switchBackTimer.start(int((waitUs + 999) / 1000));
}

void PicLook::onSwitchBackTimer()
{
    if (!_self)
        return;
    // The current scale is passed in, so _quality can decide with the view as it is now.
    const double scale = PicLookImageZoom::maxScaleOnAxis(_transformController->value());
    applyQualityEffect(_quality.fire(now(), scale), true);
    syncSwitchBackTimer();
}

void PicLook::_resetZoomQualityMode()
{
    _switchBackTimer.stop();
    _quality.cancelPending();
    // Resetting the transform emits valueChanged, which reaches _handleZoomMatrixChange and may
    // arm the timer again. The second stop below clears that.
    _transformController->setValue(QTransform());
    // Captured now because the navigation changes _currentIndex before the queued eviction runs.
    const int zoomed = _currentIndex;
    const PicLookZoomQuality::Effect effect = _quality.reset(now());
    _switchBackTimer.stop();
    if (effect != PicLookZoomQuality::Effect::turnedOff)
        return;
    applyQualityEffect(effect, false); // the navigation rebuilds
    QPointer<PicLook> self(this);
    // Evicted on the next turn of the event loop, after the navigation's rebuild has moved to the
    // new photo's source.
    QTimer::singleShot(0, this, [self, zoomed] {
        if (self)
            self->_evictCurrentOriginalImage(zoomed);
    });
}

void PicLook::_evictCurrentOriginalImage(int index)
{
    if (_photos.isEmpty() || index < 0 || !_tiers.hasShopDir())
        return;
    const std::optional<QString> large = _bigImageFilePath(index);
    // The full-quality source is resolved and evicted only when the large file exists.
    if (!large || !QFileInfo(*large).isFile())
        return;
    ImageLoader::instance().evict(PicLookImageTiers::originalImageProvider(
        _tiers.resolveBestQualityFileForIndex(_photos, index), _devicePixelRatio));
}

// ---- navigation ----

void PicLook::_nextImage()
{
    const int n = int(_photos.size());
    if (n == 0)
        return;
    // Builds on a pending target, so three quick presses from photo 2 of 5 aim at 3, then 4, then
    // 0 before any of them shows.
    const int base = _pendingIndex.value_or(_currentIndex);
    const int target = base < n - 1 ? base + 1 : 0;
    _pendingIndex = target;
    _goToIndex(target);
}

void PicLook::_prevImage()
{
    const int n = int(_photos.size());
    if (n == 0)
        return;
    const int base = _pendingIndex.value_or(_currentIndex);
    // Wraps around: from 0 of 5 the target is 4.
    const int target = base > 0 ? base - 1 : n - 1;
    _pendingIndex = target;
    _goToIndex(target);
}

QCoro::Task<> PicLook::_goToIndex(int target)
{
    const int n = int(_photos.size());
    if (n <= 0 || target < 0 || target >= n)
        co_return;
    QPointer<PicLook> self(this);
    // Each call takes a new serial. Only the call whose serial is still the latest after its
    // awaits goes on to show its target.
    const int serial = ++_navSerial;
    // Only image targets that differ from the shown photo are pre-loaded. A video, or a missing
    // file, goes straight to the switch.
    if (target != _currentIndex && !PicLookImageTiers::isVideoEntry(_photos, target)) {
        const std::optional<QString> path = _bigImageFilePath(target);
        if (path && !path->isEmpty() && QFileInfo(*path).isFile()) {
            QCoro::Task<> preloading = _precacheImagePath(path, target);
            co_await std::move(preloading);
        }
    }
    // A pre-load served from the cache ends at once; the turn of the event loop lets presses
    // already queued count on first, so only the latest target is ever shown.
    if (self)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || _navSerial != serial)
        co_return;
    // The zoom and quality are reset before the index changes, so the rebuild asks for the plain
    // source of the new photo.
    _pendingIndex.reset();
    _resetZoomQualityMode();
    _safeSetState([&] { _currentIndex = target; });
    // After the switch, the strip scrolls to the photo, decodes outside the three-photo window are
    // dropped, and a neighbour is pre-loaded.
    _scrollToItem(_currentIndex);
    _evictFarImagesKeepWindow();
    _schedulePrecacheNeighbors();
}

// ---- pre-loading and sRGB ----

void PicLook::_schedulePrecacheNeighbors()
{
    if (!_self || _photos.isEmpty() || _currentIndex < 0)
        return;
    // The ticket lets a newer schedule cancel an older pre-load that is still waiting for the shop
    // directory or for the shown photo.
    ++_precacheTicket;
    QTimer::singleShot(0, this, [this] { _precacheNeighbors(); });
}

QCoro::Task<> PicLook::_precacheNeighbors()
{
    if (_photos.isEmpty() || _currentIndex < 0)
        co_return;
    QPointer<PicLook> self(this);
    const int ticket = _precacheTicket;
    // The directory may still be unresolved if the entry load has not reached it. It is resolved
    // here and the tiers are rebuilt.
    if (_shopDir.isEmpty()) {
        QCoro::Task<QString> resolving = resolveShopDataDirectory();
        const QString shopDir = co_await std::move(resolving);
        if (!self)
            co_return;
        _shopDir = shopDir;
        _tiers = PicLookImageTiers(_shopDir, _dataFile, _id);
    }
    if (ticket != _precacheTicket)
        co_return;
    // The photo on screen decodes first: a neighbour decoding beside it would only slow it down.
    ImageView *shown = _zoomView->content();
    if (shown->state() == ImageView::State::loading) {
        // Waits for imageReady for up to 2 s. After a timeout the pre-load goes ahead anyway.
        co_await qCoro(shown, &ImageView::imageReady, std::chrono::milliseconds(kShownFirstWaitMs));
        if (!self || ticket != _precacheTicket)
            co_return;
    }
    const int n = int(_photos.size());
    // Prefers the next photo and falls back to the previous one when the next is a video. When
    // both are videos, nothing is pre-loaded. With 5 photos at index 4, next is 0 and prev is 3.
    const int next = _currentIndex + 1 < n ? _currentIndex + 1 : 0;
    const int prev = _currentIndex - 1 >= 0 ? _currentIndex - 1 : n - 1;
    int target = next;
    if (PicLookImageTiers::isVideoEntry(_photos, next))
        target = PicLookImageTiers::isVideoEntry(_photos, prev) ? -1 : prev;
    if (target < 0)
        co_return;
    QCoro::Task<> preloading = _precacheImagePath(_bigImageFilePath(target), target);
    co_await std::move(preloading);
    // Emitted once the pre-load ends, whether or not the decode succeeded.
    if (self)
        Q_EMIT precached(target);
}

QCoro::Task<> PicLook::_precacheImagePath(std::optional<QString> path, int i)
{
    if (!path || path->isEmpty() || !_self || !QFileInfo(*path).isFile())
        co_return;
    QPointer<PicLook> self(this);
    // When the file was converted to sRGB, decodes cached from its old contents are evicted before
    // loading again.
    QCoro::Task<bool> normalizing = ImageSrgbNormalizer::ensureNormalized(*path);
    const bool converted = co_await std::move(normalizing);
    if (!self)
        co_return;
    if (converted)
        _evictBigImagePath(path);
    // What the navigation will show: the screen-sized decode (or the raw file in "original"),
    // never the full-quality file, which only zooming asks for.
    const ImageSource source = _displayImageProvider(*path, i, false);
    // Recorded before loading, so _evictFarImagesKeepWindow knows this index may hold a cached
    // decode.
    _bigRequested.insert(i);
    QCoro::Task<QImage> loading = ImageLoader::instance().load(source);
    const QImage image = co_await std::move(loading);
    // A failed decode is only logged, and the caller carries on.
    if (image.isNull())
        qInfo().noquote() << "precacheImage: " + source.location();
}

QCoro::Task<> PicLook::_ensureDetailThumbsSrgb(QList<Json> extraItems)
{
    if (_shopDir.isEmpty())
        co_return;
    QPointer<PicLook> self(this);
    QStringList paths;
    // Gathers both thumbnail sizes of every object item. Items that are not objects, and keys
    // without a resolvable path, are skipped.
    auto collect = [&](const QList<Json> &items) {
        for (const Json &item : items) {
            if (!item.is_object())
                continue;
            for (const char *key : {"url100", "url1000"}) {
                if (const auto it = item.find(key); it != item.end()) {
                    if (const std::optional<QString> path = _tiers.detailThumbFilePath(*it))
                        paths.append(*path);
                }
            }
        }
    };
    collect(_photos);
    collect(extraItems);
    QCoro::Task<QStringList> normalizing = ImageSrgbNormalizer::ensureNormalizedMany(paths);
    const QStringList converted = co_await std::move(normalizing);
    if (!self)
        co_return;
    if (!converted.isEmpty()) {
        // Each converted thumbnail is evicted in all three cached forms: plain, strip-sized and
        // wall-sized.
        for (const QString &path : converted) {
            const ImageSource plain = ImageSource::file(path, 1.0);
            ImageLoader::instance().evict(plain);
            ImageLoader::instance().evict(plain.resized(PicLookImageTiers::kStripThumbBox.width(),
                                                        PicLookImageTiers::kStripThumbBox.height()));
            ImageLoader::instance().evict(plain.resized(PicLookImageTiers::kWallThumbBox.width(),
                                                        PicLookImageTiers::kWallThumbBox.height()));
        }
        // An empty change only forces a rebuild after the evictions.
        _safeSetState([] {});
    }
    // Emitted even when nothing was converted, in which case the list is empty.
    Q_EMIT thumbsChecked(converted);
}

// ---- cache window and limits ----

void PicLook::_evictFarImagesKeepWindow()
{
    const int n = int(_photos.size());
    if (n == 0 || _currentIndex < 0 || !_tiers.hasShopDir())
        return;
    // The window is the current photo and its wrapping neighbours: at 0 of 5 it keeps 0, 1 and 4.
    // With a single photo, all three are 0.
    const QSet<int> keep{_currentIndex, (_currentIndex + 1) % n, (_currentIndex - 1 + n) % n};
    // Only photos this viewer decoded can have entries; the rest would evict nothing.
    const QList<int> requested = _bigRequested.values();
    // Iterates over a copy, because entries are removed inside the loop.
    for (int i : requested) {
        // Indices past the end of the current list and video entries are skipped.
        if (keep.contains(i) || i >= n || PicLookImageTiers::isVideoEntry(_photos, i))
            continue;
        _evictBigImagePath(_bigImageFilePath(i));
        _bigRequested.remove(i);
    }
}

void PicLook::_evictBigImagePath(const std::optional<QString> &path)
{
    if (!path || path->isEmpty() || !QFileInfo(*path).isFile())
        return;
    // Both display forms are evicted, because either may have been decoded, depending on the
    // display mode.
    ImageLoader::instance().evict(PicLookImageTiers::raw2250ImageProvider(*path));
    ImageLoader::instance().evict(_bigImageProviderNow(*path));
}

void PicLook::_evictBigImageCaches()
{
    const int n = int(_photos.size());
    if (n == 0 || _currentIndex < 0 || !_tiers.hasShopDir())
        return;
    _evictBigImagePath(_bigImageFilePath(_currentIndex));
    for (int i : {(_currentIndex + 1) % n, (_currentIndex - 1 + n) % n}) {
        if (!PicLookImageTiers::isVideoEntry(_photos, i))
            _evictBigImagePath(_bigImageFilePath(i));
    }
}

void PicLook::_applyImageCacheLimit()
{
    ImageCache &cache = ImageCache::instance();
    // The limits are saved only on the first call, so a later call cannot overwrite them with
    // already narrowed values.
    if (!_savedCacheBytes)
        _savedCacheBytes = cache.maximumSizeBytes();
    if (!_savedCacheCount)
        _savedCacheCount = cache.maximumSize();
    // Limits are only ever lowered. A cache already below the viewer's limit is left as it is.
    if (cache.maximumSizeBytes() > PicLookImageTiers::kCacheBytesWhileOpen)
        cache.setMaximumSizeBytes(PicLookImageTiers::kCacheBytesWhileOpen);
    if (cache.maximumSize() > PicLookImageTiers::kCacheCountWhileOpen)
        cache.setMaximumSize(PicLookImageTiers::kCacheCountWhileOpen);
}

void PicLook::_restoreImageCacheLimit()
{
    ImageCache &cache = ImageCache::instance();
    if (_savedCacheBytes)
        cache.setMaximumSizeBytes(*_savedCacheBytes);
    if (_savedCacheCount)
        cache.setMaximumSize(*_savedCacheCount);
    // Cleared, so a second restore changes nothing.
    _savedCacheBytes.reset();
    _savedCacheCount.reset();
}

// ---- screen layers ----

namespace {

// Width of each side tap zone. On a window narrower than twice this, the zones overlap.
constexpr int kTapZoneWidth = 600;
constexpr int kTopBandTop = 12;
constexpr int kTopBandHeight = 76;
constexpr int kBottomBandHeight = 110;
constexpr int kStripBottomGap = 16;
constexpr int kFixedButtonSize = 40;
constexpr int kFixedButtonGap = 20;
constexpr int kIconGap = 12;
constexpr double kRightInset = 0.03;
constexpr double kWallTopInset = 96;
constexpr int kWallPerRow = 5;
// Width and height given to a wall item whose stored size cannot be used, which makes its cell
// square.
constexpr double kDimensionFallback = 1000;
// At most one dimension warning is logged per 5 s. The count in each log line includes the
// warnings that were suppressed.
constexpr qint64 kDimensionWarnGapUs = 5'000'000;
constexpr int kBackdropDivisor = 4;

const QString kVideoThumbAsset = QStringLiteral(":/") + PicLookEntryGatherer::kVideoThumb;
const QString kVideoWallAsset = QStringLiteral(":/") + PicLookEntryGatherer::kVideoWallThumb;

// A stored width or height made usable for the wall: a number above 0, or a text that reads as
// one; anything else is none.
std::optional<double> positiveDimension(const Json &value)
{
    double v = 0;
    if (value.is_number()) {
        v = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        // The text is trimmed, so " 300 " reads as 300 while "300px" is rejected.
        v = fromStd(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Rejects zero, negative and non-finite values, such as -5, "0" or an infinity read from text.
    if (!std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

// A stored value as written in a log line: as it is, a missing one as "null".
QString storedText(const Json &item, const char *key)
{
    // A missing key, a null value and an item that is not an object all log as null.
    if (!item.is_object() || !item.contains(key) || item[key].is_null())
        return QStringLiteral("null");
    return jsonText(item[key]);
}

} // namespace

void PicLook::makeLayers()
{
    _stack = new QWidget;
    _stack->setObjectName(QStringLiteral("picLookStack"));
    // Filled black, so the stack is opaque behind every layer.
    _stack->setAutoFillBackground(true);
    QPalette black = _stack->palette();
    black.setColor(QPalette::Window, Qt::black);
    _stack->setPalette(black);
    // The filter on the stack lays out the layers on every resize. The one on _bigArea turns taps
    // that no control takes into chrome toggles.
    _stack->installEventFilter(this);

    _bigArea = new QWidget(_stack);
    _bigArea->setObjectName(QStringLiteral("picLookBigArea"));
    _bigArea->installEventFilter(this);
    _fade = new PicLookCrossFade(_zoomView, _zoomView->content(), _bigArea);
    // The frosted chrome blurs the photo beneath it.
    _backdrop = new PicLookBackdrop(_bigArea, _stack);
    // A newly decoded photo and a transform change both schedule a backdrop redraw, since either
    // changes what lies under the chrome.
    connect(_zoomView->content(), &ImageView::imageReady, this, [this] { publishBackdrop(); });
    connect(_transformController, &PicLookTransformController::valueChanged, this, [this] { publishBackdrop(); });
    _leftZone = new PicLookTapBox([this] { _prevImage(); }, true, _bigArea);
    _leftZone->setObjectName(QStringLiteral("picLookPrevZone"));
    _leftZone->setAccessibleName(QStringLiteral("上一张"));
    _rightZone = new PicLookTapBox([this] { _nextImage(); }, true, _bigArea);
    _rightZone->setObjectName(QStringLiteral("picLookNextZone"));
    _rightZone->setAccessibleName(QStringLiteral("下一张"));
    // The two halves of the photo step like the side buttons; a screen reader can press them,
    // while Tab goes to the buttons alone.
    for (QWidget *zone : {static_cast<QWidget *>(_leftZone), static_cast<QWidget *>(_rightZone)}) {
        Pressable::attach(zone);
        zone->setFocusPolicy(Qt::NoFocus);
    }

    QPointer<PicLook> self(this);
    _wall = new PicLookThumbWall(
        Json::array(),
        [self](const Json &item, double width, double height) -> QWidget * {
            // A wall that outlives the viewer gets a plain empty widget instead of a cell.
            return self ? self->_getPicSmallWal(item, width, height) : new QWidget;
        },
        kWallTopInset, kWallPerRow, _stack);
    _wall->setObjectName(QStringLiteral("picLookWall"));
    // The wall covers the black stack whole: painting its own black makes it opaque, so a
    // scrolled frame repaints the wall alone instead of the screen and the stack beneath it.
    QPalette wallBlack = _wall->viewport()->palette();
    wallBlack.setColor(QPalette::Base, Qt::black);
    wallBlack.setColor(QPalette::Window, Qt::black);
    _wall->viewport()->setPalette(wallBlack);
    _wall->viewport()->setAutoFillBackground(true);
    _wall->hide();

    auto *stripBox = new QWidget;
    auto *stripLayout = new QVBoxLayout(stripBox);
    // The top margin is the band height less the bottom gap and one item side, so the strip ends
    // kStripBottomGap above the band's bottom.
    const int stripTop = kBottomBandHeight - kStripBottomGap - PicLookThumbStrip::kItemSide;
    stripLayout->setContentsMargins(0, stripTop, 0, kStripBottomGap - PicLookThumbStrip::kBarThickness);
    _strip = new PicLookThumbStrip(stripBox);
    stripLayout->addWidget(_strip);
    connect(_strip, &PicLookThumbStrip::pressed, this, [this](int index) { onStripPress(index); });
    connect(_strip, &PicLookThumbStrip::tapped, this, [this](int index) { onStripTap(index); });
    // _stripShown is read here only as the initial state. Later changes come back through the
    // callback and _getBottomBar.
    _bottomBar = new PicLookHoverChrome(
        _stripShown, PicLookChromeEdge::bottom,
        [self](bool shown) {
            if (self)
                self->_safeSetState([&] { self->_stripShown = shown; });
        },
        stripBox, true, _stack);
    _bottomBar->setObjectName(QStringLiteral("picLookBottomBar"));

    _topButtons = new QWidget(_stack);
    _topButtons->setObjectName(QStringLiteral("picLookTopButtons"));
    auto *buttons = new QHBoxLayout(_topButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kFixedButtonGap);
    auto *back = new PicLookChromeIconButton(PicLookChromeIconKind::back, [this] { _goBack(); }, QStringLiteral("返回"),
                                             kFixedButtonSize, _topButtons);
    back->setObjectName(QStringLiteral("picLookBack"));
    back->setAccessibleName(QStringLiteral("返回"));
    auto *menu = new PicLookChromeIconButton(PicLookChromeIconKind::menu, [this] { _changeMenuShowRight(true); },
                                             QStringLiteral("功能菜单"), kFixedButtonSize, _topButtons);
    menu->setObjectName(QStringLiteral("picLookMenu"));
    menu->setAccessibleName(QStringLiteral("功能菜单"));
    buttons->addWidget(back, 0, Qt::AlignVCenter);
    buttons->addWidget(menu, 0, Qt::AlignVCenter);

    _cluster = new PicLookSideNavCluster(
        0, 0, [this] { _prevImage(); }, [this] { _nextImage(); }, [this] { _zoomByButton(true); },
        [this] { _zoomByButton(false); }, _stack);

    // The scaffold's open callback goes through _changeMenuShowRight, so _menuOpen and the
    // scaffold stay in step.
    _scaffold = new FunctionMenuScaffold(
        _menuOpen, _stack,
        [self](bool show) {
            if (self)
                self->_changeMenuShowRight(show);
        },
        [self] {
            if (self)
                self->_openDisplaySettings();
        },
        this);
}

void PicLook::layOutLayers()
{
    const int w = _stack->width();
    const int h = _stack->height();
    _bigArea->setGeometry(0, 0, w, h);
    _fade->setGeometry(0, 0, w, h);
    if (_empty)
        _empty->setGeometry(0, 0, w, h);
    if (_spinner)
        _spinner->setGeometry(QRect(QPoint(0, 0), QSize(30, 30)).translated(QPoint(w / 2, h / 2) - QPoint(15, 15)));
    if (_video)
        _video->setGeometry(0, 0, w, h);
    // On a narrow window the zones meet and cover the whole photo.
    const int zone = std::min(kTapZoneWidth, w);
    _leftZone->setGeometry(0, 0, zone, h);
    _rightZone->setGeometry(w - zone, 0, zone, h);
    _wall->setGeometry(0, 0, w, h);
    // _topBar is created by the first build, which can come before the first resize.
    if (_topBar)
        _topBar->setGeometry(0, kTopBandTop, w, kTopBandHeight);
    _bottomBar->setGeometry(0, h - kBottomBandHeight, w, kBottomBandHeight);
    const int inset = qRound(kRightInset * w);
    const QSize buttons = _topButtons->sizeHint();
    // Right-aligned with an inset of 3% of the width, which is 30 px in a 1000 px stack.
    _topButtons->setGeometry(w - inset - buttons.width(), kTopBandTop, buttons.width(), kTopBandHeight);
    const QSize cluster = _cluster->sizeHint();
    const int bottom = qRound(PicLookChromeStyle::sideControlsBottom(this));
    _cluster->setGeometry(w - inset - cluster.width(), h - bottom - cluster.height(), cluster.width(), cluster.height());
    // The sizes have changed, so the backdrop is redrawn.
    publishBackdrop();
}

bool PicLook::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Moved to a screen of another ratio: the photo is asked for again at the new device pixels.
    if (DevicePixels::isRatioChange(event) && _started)
        _safeSetState([] {});
    return handled;
}

bool PicLook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _stack && event->type() == QEvent::Resize) {
        layOutLayers();
    } else if (watched == _bigArea && event->type() == QEvent::MouseButtonPress) {
        // Presses on the big area are consumed. The toggle happens on release.
        return true;
    } else if (watched == _bigArea && event->type() == QEvent::MouseButtonRelease) {
        // A tap on the page that no control takes.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            _changeIpadTopBottom();
        // Every release is consumed, but only a left-button release toggles the chrome.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<ImageSource> PicLook::navigationSource(int i) const
{
    // What a navigation to index i would show, which is never the zoom-quality source. It is none
    // when there is no path.
    const std::optional<QString> path = _bigImageFilePath(i);
    if (!path || path->isEmpty())
        return std::nullopt;
    return _displayImageProvider(*path, i, false);
}

QString PicLook::bigImageKey() const
{
    // Changes whenever the index, quality, mode or size changes. For example, index 3 without zoom
    // quality gives a key that begins "3-false-".
    return QString::number(_currentIndex) + u'-' + (_zoomQuality ? QStringLiteral("true") : QStringLiteral("false")) + u'-'
           + _displayMode + u'-' + _imageSize;
}

void PicLook::_getBigPic()
{
    const bool large = _viewMode != 1;
    _bigArea->setVisible(large);
    std::optional<ImageSource> source;
    std::optional<QString> video;
    bool placeholder = false;
    // Nothing is shown in wall mode or before a photo has been chosen.
    if (large && _currentIndex >= 0 && _currentIndex < _photos.size()) {
        const std::optional<QString> file = _bigImageFilePath(_currentIndex);
        const bool isWork = _dataFile == PicLookEntryGatherer::kWorksDetails;
        // A video whose file exists plays. Without the file, the placeholder shows.
        if (PicLookImageTiers::isVideoEntry(_photos, _currentIndex)) {
            if (file && QFileInfo(*file).isFile())
                video = file;
            else
                placeholder = true;
        } else if (!file || (isWork && !QFileInfo(*file).isFile())) {
            placeholder = isWork;
        } else {
            source = _displayImageProvider(*file, _currentIndex, _zoomQuality);
            // Marked as requested, so the cache window can evict it later.
            _bigRequested.insert(_currentIndex);
        }
    }
    // Compared before storing, so the backdrop publish below runs only for a real change of
    // source.
    const bool changed = source != _shownSource;
    _shownSource = source;
    auto showSource = [&] {
        _zoomView->content()->setFit(_useFullscreenImageSize() ? ImageView::Fit::contain : ImageView::Fit::scaleDown);
        _zoomView->content()->setSource(source);
    };
    // The large photo is named as its thumbnail is, after the work it belongs to.
    if (_currentIndex >= 0)
        _zoomView->content()->setAccessibleName((_title.isEmpty() ? QString() : _title + u' ')
                                                + PicLookThumbStrip::positionName(_currentIndex, int(_photos.size())));
    // With a source, the switch goes through the cross-fade under bigImageKey. Without one, the
    // view is cleared directly.
    if (source)
        _fade->switchTo(bigImageKey(), showSource);
    else
        showSource();
    // A picture from the cache shows at once, without a ready signal.
    if (changed && _zoomView->content()->state() == ImageView::State::ready)
        publishBackdrop();
    _zoomView->setVisible(source.has_value());
    _leftZone->setVisible(source.has_value());
    _rightZone->setVisible(source.has_value());
    syncVideo(video);
    if (!source && !_backdrop->shows(QImage()))
        _backdrop->setImage(QImage());
    // The spinner shows only while the first photo loads. The empty image shows when loading ended
    // without a photo, or when a placeholder is needed.
    _spinner->setVisible(large && _currentIndex < 0 && _loadingFirst);
    _empty->setVisible(large && ((_currentIndex < 0 && !_loadingFirst) || placeholder));
}

void PicLook::publishBackdrop()
{
    // Not restarted while it runs, so all requests within 16 ms merge into one render, timed from
    // the first request.
    if (!_backdropTimer.isActive())
        _backdropTimer.start();
}

void PicLook::renderBackdrop()
{
    ImageView *content = _zoomView->content();
    // In wall mode, with no photo, or with a zero-sized area, the backdrop is cleared, but only if
    // it is not empty already.
    if (_viewMode == 1 || !_shownSource || !content->hasImage() || _bigArea->width() <= 0 || _bigArea->height() <= 0) {
        if (!_backdrop->shows(QImage()))
            _backdrop->setImage(QImage());
        return;
    }
    // A blur needs no detail: a quarter of the area keeps it cheap.
    const QSize size(std::max(1, _bigArea->width() / kBackdropDivisor), std::max(1, _bigArea->height() / kBackdropDivisor));
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    // The painter is scaled down first and the view's transform is composed after it, so the photo
    // lands where it is seen, at a quarter of the size.
    painter.scale(1.0 / kBackdropDivisor, 1.0 / kBackdropDivisor);
    painter.setTransform(content->contentTransform(), true);
    const QPixmap pixmap = content->pixmap();
    painter.drawPixmap(content->pictureRect(), pixmap, QRectF(pixmap.rect()));
    painter.end();
    _backdrop->setImage(picture);
}

void PicLook::syncVideo(const std::optional<QString> &path)
{
    const QString wanted = path.value_or(QString());
    // With the same path and a live player there is nothing to do, so a rebuild does not restart
    // playback.
    if (_video && wanted == _videoPath)
        return;
    if (_video) {
        _video->hide();
        // Hidden at once and deleted from the event loop.
        _video->deleteLater();
        _video = nullptr;
    }
    _videoPath = wanted;
    if (wanted.isEmpty())
        return;
    _video = ScreenTargets::winVideoLocal(wanted, _bigArea);
    _video->setGeometry(_bigArea->rect());
    _video->show();
}

void PicLook::_getPicWall()
{
    const bool wall = _viewMode == 1;
    // Items are handed to the wall only when the generation has moved on, so rebuilds in wall mode
    // keep the existing cells.
    if (wall && _wallBuiltFor != _wallGeneration) {
        Json items = Json::array();
        for (const Json &item : std::as_const(_wallItems))
            items.push_back(item);
        _wall->setItems(std::move(items));
        _wallBuiltFor = _wallGeneration;
    }
    _wall->setVisible(wall);
}

void PicLook::_getTopBar()
{
    const bool listIcons = commonDatas::instance().isZuopin();
    // Joins the title and the list-icon choice with a NUL separator. A change in either one
    // recreates the bar.
    const QString key = _title + QChar(0) + (listIcons ? u'1' : u'0');
    if (!_topBar || key != _topBarKey) {
        // The old bar and its hover strip are hidden at once and deleted later.
        if (_topBar) {
            if (QWidget *strip = _topBar->hoverStrip())
                strip->hide();
            _topBar->hide();
            _topBar->deleteLater();
        }
        _topBarKey = key;
        QPointer<PicLook> self(this);
        _topBar = new PicLookHoverChrome(
            _viewMode == 1 || _topBarShown, PicLookChromeEdge::top,
            [self](bool shown) {
                // In wall mode the bar cannot be hidden, so only a show is taken over.
                if (self && (shown || self->_viewMode != 1))
                    self->_safeSetState([&] { self->_topBarShown = shown; });
            },
            makeTopBarContent(listIcons), false, _stack);
        _topBar->setObjectName(QStringLiteral("picLookTopBar"));
        _topBar->setGeometry(0, kTopBandTop, _stack->width(), kTopBandHeight);
        // Kept under the bottom bar, so the recreated bar does not cover it.
        _topBar->stackUnder(_bottomBar);
        _topBar->show();
    }
    const bool shown = _viewMode == 1 || _topBarShown;
    if (_topBar->isShown() != shown)
        _topBar->setShown(shown);
    _bigIcon->setAsset(_viewMode == 0 ? QStringLiteral("images/big_sel.svg") : QStringLiteral("images/big_unsel.svg"));
    _wallIcon->setAsset(_viewMode == 1 ? QStringLiteral("images/more_sel.svg") : QStringLiteral("images/more_unsel.svg"));
}

QWidget *PicLook::makeTopBarContent(bool listIcons)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *title = new PicLookWorkTitle(_title, box);
    title->setObjectName(QStringLiteral("picLookTitle"));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);

    auto *pill = new QWidget(box);
    pill->setObjectName(QStringLiteral("picLookTopPill"));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setStyleSheet(QStringLiteral("#picLookTopPill { background: rgba(0, 0, 0, 140); border-radius: 10px; }"));
    auto *icons = new QHBoxLayout(pill);
    icons->setContentsMargins(14, 8, 14, 8);
    icons->setSpacing(kIconGap);
    auto icon = [&](const QString &asset, const QString &name, const QString &label, std::function<void()> onTap) {
        auto *widget = new PicLookTopBarIcon(asset, label, std::move(onTap), pill);
        widget->setObjectName(name);
        icons->addWidget(widget);
        return widget;
    };
    // The add-to-list and view-list icons are built only when isZuopin is set.
    if (listIcons) {
        icon(QStringLiteral("images/addlist.svg"), QStringLiteral("picLookAddToList"), QStringLiteral("加入清单"),
             [this] { _saveZuopin(); });
        icon(QStringLiteral("images/lookuplist.svg"), QStringLiteral("picLookGoToList"), QStringLiteral("查看清单"),
             [this] { _zuopinList(); });
    }
    // Kept, so _getTopBar can swap their assets to mark the current mode.
    _bigIcon = icon(QStringLiteral("images/big_sel.svg"), QStringLiteral("picLookBigMode"), QStringLiteral("大图"),
                    [this] { setViewMode(0); });
    _wallIcon = icon(QStringLiteral("images/more_unsel.svg"), QStringLiteral("picLookWallMode"), QStringLiteral("缩略图"),
                     [this] { setViewMode(1); });
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Keeps the pill centred across the band while the title sits at its left.
    row->addSpacing(title->sizeHint().width());
    return box;
}

void PicLook::_getBottomBar()
{
    const bool large = _viewMode != 1;
    _bottomBar->setVisible(large);
    // The hover strip that brings the bar back shows only while the strip itself is hidden.
    if (QWidget *strip = _bottomBar->hoverStrip())
        strip->setVisible(large && !_stripShown);
    if (_bottomBar->isShown() != _stripShown)
        _bottomBar->setShown(_stripShown);
    // Thumbnails are rebuilt only when the generation changes. In the works file, the video marker
    // name maps to a built-in asset.
    if (_stripBuiltFor != _wallGeneration) {
        _stripBuiltFor = _wallGeneration;
        const bool isWork = _dataFile == PicLookEntryGatherer::kWorksDetails;
        QList<std::optional<QString>> pictures;
        pictures.reserve(_photos.size());
        for (const Json &photo : std::as_const(_photos)) {
            const Json name = photo.is_object() ? photo.value("url100", Json()) : Json();
            if (isWork && name.is_string() && fromStd(name.get<std::string>()) == PicLookEntryGatherer::kVideoThumb)
                pictures.append(kVideoThumbAsset);
            else
                pictures.append(_tiers.detailThumbFilePath(name));
        }
        _strip->setItems(pictures);
    }
    // Given -1 while no photo is chosen.
    _strip->setCurrent(_currentIndex);
}

void PicLook::_getBottomBtn()
{
    _cluster->setVisible(_viewMode != 1);
    _cluster->setCounter(_currentIndex >= 0 ? _currentIndex + 1 : 0, int(_photos.size()));
}

void PicLook::onStripTap(int index)
{
    if (index < 0 || index >= _photos.size())
        return;
    // A tap sets the index directly, without the pre-load, serial or zoom reset of _goToIndex.
    _safeSetState([&] { _currentIndex = index; });
    _schedulePrecacheNeighbors();
}

void PicLook::onStripPress(int index)
{
    if (index < 0 || index >= _photos.size() || index == _currentIndex)
        return;
    // The decode joins the one the tap's page asks for, so the press-to-release time is not lost.
    QCoro::Task<> preloading = _precacheImagePath(_bigImageFilePath(index), index);
    // The task has already started and runs on by itself. Only its handle is dropped.
    Q_UNUSED(preloading)
}

void PicLook::setViewMode(int mode)
{
    if (mode == 1) {
        _safeSetState([&] {
            _viewMode = 1;
            // Marked as shown because wall mode keeps the top bar visible.
            _topBarShown = true;
        });
        _ensurePicWallPrepared();
    } else {
        _safeSetState([&] { _viewMode = 0; });
    }
}

void PicLook::_scrollToItem(int i)
{
    if (_strip && _strip->count() > 0)
        _strip->scrollToItem(i);
}

void PicLook::_zoomByButton(bool zoomIn)
{
    const double s = PicLookImageZoom::apply(*_transformController, _viewerCenter(), zoomIn);
    // A zoom-in that reaches a scale of 1.15 or more switches to full quality at once.
    if (zoomIn && s >= 1.15)
        _switchToOriginalForCurrentZoom();
}

QPointF PicLook::_viewerCenter() const
{
    const QSize screen = PicLookChromeStyle::screenSize(this);
    // The centre of the screen, not of the viewer.
    return {screen.width() / 2.0, screen.height() / 2.0};
}

void PicLook::_changeIpadTopBottom()
{
    // Taps do nothing in wall mode or while the menu is open. Otherwise both bars flip together.
    if (_viewMode == 1 || _menuOpen)
        return;
    _safeSetState([&] {
        _topBarShown = !_topBarShown;
        _stripShown = !_stripShown;
    });
}

void PicLook::_changeMenuShowRight(bool show)
{
    // A request for the state already set is dropped, so the scaffold is not opened again.
    if (!_self || _menuOpen == show)
        return;
    _safeSetState([&] { _menuOpen = show; });
    _scaffold->setOpen(show);
}

void PicLook::_openDisplaySettings()
{
    auto showing = ArtSettingsDialog::show(this);
    // The dialog is shown without being awaited.
    Q_UNUSED(showing)
}

// ---- list actions and leaving ----

void PicLook::_saveZuopin()
{
    // Once a route replacement has been asked for, _leaving blocks every further list action.
    if (!_self || _leaving)
        return;
    PicLookRoutes::openListChooser(this, _id, ListMode::isServer(_listMode));
}

void PicLook::_zuopinList()
{
    if (!_self || _leaving)
        return;
    replaceWith(PicLookRoutes::listsTarget(_id, ListMode::isServer(_listMode)));
}

void PicLook::_goBack()
{
    if (!_self || _leaving)
        return;
    returnTo(PicLookRoutes::backTarget(ListMode::isServer(_listMode)));
}

bool PicLook::_isTopRoute() const
{
    const Navigator *navigator = Navigator::of(this);
    // A viewer shown outside any navigator has nothing above it.
    return !navigator || navigator->currentRoute() == Navigator::routeOf(this);
}

void PicLook::returnTo(const RouteTarget &target)
{
    // Routes back to an earlier screen carry kReturnFromViewer set to true as an argument.
    replaceWith(target, {{ScreenTargets::kReturnFromViewer, true}});
}

void PicLook::replaceWith(const RouteTarget &target, const QVariantMap &arguments)
{
    // Only the viewer's own route is replaced: replacing the top one would replace a dialog
    // above it and leave this viewer alive underneath, marked as leaving, with a dead 返回.
    Navigator *navigator = Navigator::of(this);
    Route *own = Navigator::routeOf(this);
    // Outside a navigator, or without a route of its own, nothing happens and _leaving stays
    // false.
    if (!navigator || !own)
        return;
    // The first request wins: a second Backspace must not replace the next screen.
    _leaving = true;
    navigator->replace(own, target.routeName, target.build(), arguments);
}

// ---- wall mode ----

QCoro::Task<> PicLook::_ensurePicWallPrepared()
{
    // Checking both flags keeps a second call from starting a parallel build.
    if (!_self || _wallPrepared || _wallPreparing)
        co_return;
    QPointer<PicLook> self(this);
    _wallPreparing = true;
    QCoro::Task<> dealing = _dealImage(_rawData);
    co_await std::move(dealing);
    if (!self)
        co_return;
    _wallPrepared = true;
    if (!_wallItems.isEmpty())
        _ensureDetailThumbsSrgb(_wallItems);
    _wallPreparing = false;
}

QCoro::Task<> PicLook::_dealImage(std::optional<Json> data)
{
    QPointer<PicLook> self(this);
    // The stored raw data is used when it is a non-empty array. Otherwise the file is read again
    // from the resolved directory.
    Json list = data ? std::move(*data) : Json::array();
    QString shopDir = _shopDir;
    if (!list.is_array() || list.empty()) {
        QCoro::Task<QString> resolving = resolveShopDataDirectory();
        shopDir = co_await std::move(resolving);
        if (!self)
            co_return;
        QCoro::Task<FileText> reading = readPrimaryOffThread(shopDir + u'/' + _dataFile);
        const FileText file = co_await std::move(reading);
        if (!self)
            co_return;
        list = Json::array();
        if (file.exists && !file.text.isEmpty()) {
            QCoro::Task<std::optional<Json>> decoding = decodeJsonOffMainThreadIfLarge(file.text);
            std::optional<Json> decoded = co_await std::move(decoding);
            if (!self)
                co_return;
            if (decoded && decoded->is_array())
                list = std::move(*decoded);
        }
    }
    // The photo list's own gatherer, so wall position i and photo i are the same photo.
    const PicLookGathered gathered = PicLookEntryGatherer::gather(list, _id, _dataFile, shopDir, _imageType);
    QList<Json> items;
    if (gathered.error) {
        // A half-gathered wall would point its cells at the wrong photos: it stays empty.
        AppLogger::warn(QStringLiteral("image"),
                        QStringLiteral("pic_wall_data_unreadable file=%1 reason=%2").arg(_dataFile, *gathered.error));
    } else {
        items.reserve(gathered.wallItems.size());
        for (int i = 0; i < gathered.wallItems.size(); ++i) {
            const Json &item = gathered.wallItems[i];
            const std::optional<double> w = positiveDimension(item.value("width", Json()));
            const std::optional<double> h = positiveDimension(item.value("height", Json()));
            // Each item with an unusable side is logged, and that side becomes 1000.
            if (!w || !h)
                _logPicWallDimensionFallback(item);
            items.append(Json{{"url2250", item.value("url2250", Json(""))},
                              {"url1000", item.value("url1000", Json(""))},
                              {"width", w.value_or(kDimensionFallback)},
                              {"height", h.value_or(kDimensionFallback)},
                              {"ordern", i}});
        }
    }
    // The generation bump makes _getPicWall hand the new items to the wall on this rebuild.
    _safeSetState([&] {
        _wallItems = std::move(items);
        ++_wallGeneration;
    });
}

void PicLook::_logPicWallDimensionFallback(const Json &item)
{
    // Every call is counted, but a line is logged at most once per 5 s. Three bad items in one
    // pass log once, with count=1, and the next line after 5 s reports the total so far.
    ++_dimensionWarnCount;
    const qint64 at = now();
    if (_dimensionWarnAt && at - *_dimensionWarnAt < kDimensionWarnGapUs)
        return;
    _dimensionWarnAt = at;
    AppLogger::warn(QStringLiteral("image"),
                    QStringLiteral("pic_wall_invalid_dimension width=") + storedText(item, "width") + QStringLiteral(" height=")
                        + storedText(item, "height") + QStringLiteral(" url=") + storedText(item, "url2250")
                        + QStringLiteral(" widget_id=") + _id + QStringLiteral(" file_name=") + _dataFile
                        + QStringLiteral(" count=") + QString::number(_dimensionWarnCount));
}

QWidget *PicLook::_getPicSmallWal(const Json &item, double width, double height)
{
    // An item that is not an object gets an empty zero-size widget.
    if (!item.is_object()) {
        auto *nothing = new QWidget;
        nothing->resize(0, 0);
        return nothing;
    }
    const Json ordern = item.value("ordern", Json());
    QPointer<PicLook> self(this);
    auto *cell = new PicLookTapBox(
        [self, ordern] {
            if (self)
                self->_goPic(ordern);
        },
        false);
    cell->setObjectName(QStringLiteral("picLookWallCell"));
    cell->setProperty("ordern", jsonText(ordern));
    cell->setAccessibleName(PicLookThumbStrip::positionName(ordern.is_number_integer() ? ordern.get<int>() : -1,
                                                            int(_wallItems.size())));
    cell->resize(qRound(width), qRound(height));
    Pressable::attach(cell);

    const QString url1000 = jsonString(item, "url1000");
    std::optional<ImageSource> source;
    // The works file's video marker shows the built-in video wall asset.
    if (_dataFile == PicLookEntryGatherer::kWorksDetails && url1000 == PicLookEntryGatherer::kVideoWallThumb) {
        source = ImageSource::file(kVideoWallAsset, 1.0);
    } else if (const std::optional<QString> path = _tiers.detailThumbFilePath(item.value("url1000", Json()))) {
        // A work's missing wall file leaves an empty, tappable cell.
        if (_dataFile != PicLookEntryGatherer::kWorksDetails || QFileInfo(*path).isFile())
            source = ImageSource::file(*path, 1.0)
                         .resized(PicLookImageTiers::kWallThumbBox.width(), PicLookImageTiers::kWallThumbBox.height());
    }
    // Without a source, the cell stays empty but can still be tapped.
    if (source) {
        auto *image = new ImageView;
        image->setFit(ImageView::Fit::cover);
        image->setSource(source);
        auto *clip = new ArtworkHoverZoomClip(image, cell);
        auto *fill = new QVBoxLayout(cell);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(clip);
    }
    return cell;
}

void PicLook::_goPic(const Json &ordern)
{
    // Text such as "3" is parsed too. Anything else keeps the current index.
    int target = _currentIndex;
    if (ordern.is_number_integer()) {
        target = ordern.get<int>();
    } else {
        bool ok = false;
        const int parsed = jsonText(ordern).trimmed().toInt(&ok);
        if (ok)
            target = parsed;
    }
    // Returns to the large view before navigating, so the target is shown there.
    if (_viewMode != 0)
        _safeSetState([&] { _viewMode = 0; });
    // Set as pending, so next and previous presses made right after build on this target.
    _pendingIndex = target;
    _goToIndex(target);
}
