/*
 * Shows one entry's photos large with zoom and stepping, or as a wall, and narrows the shared
 * image cache while open. The constructor builds the views and queues _getDataFirst, which reads
 * and decodes the data file off the main thread and hands it to _handleDatas to gather photos and
 * pick the first index. Every state change goes through _safeSetState, which reruns build() to
 * choose the shown source, spinner or placeholder. Zoom feeds a PicLookZoomQuality object that
 * decides when to show the full-quality file and when a timer switches back; navigation preloads,
 * resets zoom and evicts photos outside a three-index window.
 */
#include "widgets/pic_look.h"

#include "commons/platform/image_srgb_normalizer.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "provider/common_datas.h"
#include "screens/artWork/pic_look_display_settings.h"
#include "screens/artWork/pic_look_image_zoom.h"
#include "screens/artWork/pic_look_zoomable_view.h"
#include "screens/downLoad/download_spinner.h"
#include "talk/talk_events.h"
#include "widgets/image_view.h"
#include "widgets/pic_look_entry_gatherer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// An empty function means the monotonic clock is used.
PicLook::Clock &clockOverride()
{
    static PicLook::Clock clock;
    return clock;
}

qint64 monotonicMicros()
{
    // Started on first call, so values are microseconds since first use and only meaningful as
    // differences.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

struct FileText
{
    bool exists = false;
    QString text;
};

// exists is false both for a path that is not a regular file and for one that cannot be opened; a
// readable empty file gives exists true with empty text.
FileText readPrimary(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return {true, QString::fromUtf8(file.readAll())};
}

QCoro::Task<FileText> readPrimaryOffThread(QString path)
{
    // The read runs on a pool thread through QtConcurrent::run while the coroutine waits on the
    // future.
    QFuture<FileText> reading = QtConcurrent::run(readPrimary, path);
    co_return co_await reading;
}

} // namespace

void PicLook::setClockForTests(Clock clock)
{
    clockOverride() = std::move(clock);
}

// Numeric ids become their decimal string form.
PicLook::PicLook(qint64 id, QString dataFile, QWidget *parent) : PicLook(QString::number(id), std::move(dataFile), parent) {}

PicLook::PicLook(QString id, QString dataFile, QWidget *parent)
    : QWidget(parent), _id(std::move(id)), _dataFile(std::move(dataFile)), _self(this),
      _transformController(new PicLookTransformController(this))
{
    setObjectName(QStringLiteral("PicLook"));
    setAutoFillBackground(false);
    _zoomView = new PicLookZoomableView(_transformController, this);
    _zoomView->setClipped(false);
    _zoomView->content()->setFit(ImageView::Fit::scaleDown);
    // Hidden until build() has a source to show.
    _zoomView->hide();
    _empty = new QLabel(this);
    _empty->setObjectName(QStringLiteral("picLookEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    // A missing resource leaves the label blank.
    const QPixmap emptyImage(QStringLiteral(":/images/big_unsel.png"));
    if (!emptyImage.isNull())
        _empty->setPixmap(emptyImage.scaledToWidth(40, Qt::SmoothTransformation));
    _spinner = new DownloadSpinner(this);
    _spinner->setObjectName(QStringLiteral("picLookLoading"));
    _spinner->hide();

    _switchBackTimer.setObjectName(QStringLiteral("picLookSwitchBackTimer"));
    _switchBackTimer.setSingleShot(true);
    connect(&_switchBackTimer, &QTimer::timeout, this, &PicLook::onSwitchBackTimer);

    // The cache is narrowed once the first frame is up, so opening costs nothing extra.
    QTimer::singleShot(0, this, [this] { _applyImageCacheLimit(); });
    connect(_transformController, &PicLookTransformController::valueChanged, this,
            [this] { _handleZoomMatrixChange(); });
    connect(_zoomView, &PicLookZoomableView::scrollSignal, this, [this](QPointF delta) {
        if (delta.y() < 0)
            _switchToOriginalForCurrentZoom();
    });

    // Each loader gets its own copy of this pointer and checks it after its await, because the
    // viewer can be deleted while the setting loads.
    QPointer<PicLook> self(this);
    // Started from the event loop: a small entry can be read and handled without suspending,
    // and its signals must reach whoever connects right after construction.
    QTimer::singleShot(0, this, [this] { _getDataFirst(); });
    auto readMode = [](QPointer<PicLook> self) -> QCoro::Task<> {
        QCoro::Task<QString> loading = PicLookDisplaySettings::load();
        const QString mode = co_await std::move(loading);
        if (self)
            self->_safeSetState([&] {
                self->_displayMode = mode;
                self->applyDisplaySettings();
            });
    };
    // Started without awaiting; it runs up to its first suspension and finishes on its own.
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
    // First build, before any data is loaded.
    build();
}

// Stops the timer, evicts the current and neighbouring decodes while _photos can still resolve
// their paths, and restores the cache limits; the queued form-status change uses qApp as context
// so it still runs after this widget is gone.
PicLook::~PicLook()
{
    _switchBackTimer.stop();
    _evictBigImageCaches();
    _restoreImageCacheLimit();
    _photos.clear();
    _wallItems.clear();
    // The list form closes with the viewer, once it is gone.
    QTimer::singleShot(0, qApp, [] { commonDatas::instance().changeqingdanformstatus(false); });
}

qint64 PicLook::now() const
{
    // Microseconds either way; syncSwitchBackTimer converts to milliseconds.
    return clockOverride() ? clockOverride()() : monotonicMicros();
}

// ---- entry loading ----

void PicLook::_safeSetState(const std::function<void()> &change)
{
    // Skips the change and the rebuild once _self is cleared.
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
    const QString listMode = SharedHelper::getValue(QStringLiteral("qingdantype"), QStringLiteral("string")).value.toString();
    const SharedHelper::Read imageType = SharedHelper::getValue(QStringLiteral("imagetype"), QStringLiteral("int"));
    // The settings were read before this check, but nothing is stored on the viewer until it is
    // known to be alive.
    if (!self)
        co_return;
    _shopDir = shopDir;
    _listMode = listMode;
    // -1 when the imagetype value cannot be read.
    _imageType = imageType.ok ? imageType.value.toLongLong() : -1;
    // All path helpers depend on the tiers, so they are rebuilt once the shop directory is known.
    _tiers = PicLookImageTiers(_shopDir, _dataFile, _id);

    const QString path = _shopDir + u'/' + _dataFile;
    QCoro::Task<FileText> reading = readPrimaryOffThread(path);
    const FileText file = co_await std::move(reading);
    if (!self)
        co_return;
    // A missing, unreadable or empty file skips to startFinished with no photos.
    if (file.exists && !file.text.isEmpty()) {
        QCoro::Task<std::optional<Json>> decoding = decodeJsonOffMainThreadIfLarge(file.text);
        const std::optional<Json> data = co_await std::move(decoding);
        if (!self)
            co_return;
        // Invalid JSON is only logged; the viewer stays empty.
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
    // Reached on every path where the viewer is still alive, including empty files, invalid JSON
    // and a gatherer error, so listeners always learn that start is over.
    _started = true;
    Q_EMIT startFinished();
}

QCoro::Task<> PicLook::_handleDatas(Json data)
{
    QPointer<PicLook> self(this);
    // Runs before gathering so the title is looked up from the raw data first.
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
    // Wall mode is set, and built, before the photo list is stored.
    if (gathered.startOnWall)
        _safeSetState([&] { _viewMode = 1; });
    _rawData = std::move(data);
    // Wall state from earlier data is dropped.
    _wallPrepared = false;
    _wallPreparing = false;

    // No photos: index -1 and not loading, so build() shows the empty label.
    if (gathered.photos.isEmpty()) {
        _safeSetState([&] {
            _photos.clear();
            _currentIndex = -1;
            _wallItems.clear();
        });
        co_return;
    }
    _photos = gathered.photos;
    _wallItems.clear();
    // Large mode: while the first photo preloads, _loadingFirst shows the spinner; a video first
    // entry skips the preload.
    if (_viewMode != 1) {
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
        _safeSetState([&] {
            _currentIndex = 0;
            _loadingFirst = false;
        });
        _schedulePrecacheNeighbors();
        // Large mode checks only the photos' thumbnails; wall mode also checks the wall items.
        _ensureDetailThumbsSrgb({});
    } else {
        _safeSetState([&] {
            _currentIndex = 0;
            _loadingFirst = false;
        });
        // The wall itself comes with the wall mode; its list is the gatherer's.
        _wallItems = gathered.wallItems;
        _wallPrepared = true;
        _ensureDetailThumbsSrgb(_wallItems);
    }
}

QCoro::Task<> PicLook::_trackDetailOpened(Json data)
{
    // Reported at most once per viewer, even if _handleDatas runs again.
    if (_talkReported)
        co_return;
    _talkReported = true;
    QPointer<PicLook> self(this);
    const auto [pageName, targetType] = PicLookEntryGatherer::detailKind(_dataFile);
    // Copied before any await, so the report below uses these values even if the viewer is
    // destroyed meanwhile.
    const QString id = _id;
    QString title = PicLookEntryGatherer::titleFromLists(data, _id);
    // The works index is only consulted for works details whose own data has no title.
    if (title.isEmpty() && _dataFile == PicLookEntryGatherer::kWorksDetails) {
        QCoro::Task<QString> looking = _titleFromWorksIndex();
        title = co_await std::move(looking);
    }
    // A changed title rebuilds only while the viewer is alive.
    if (self && !title.isEmpty() && title != _title)
        _safeSetState([&] { _title = title; });
    // Reported even when the viewer was closed meanwhile: the customer saw the entry.
    TalkEvents::page(pageName, QStringLiteral("picLook"), id, title, targetType);
}

QCoro::Task<QString> PicLook::_titleFromWorksIndex()
{
    // No shop directory, no title.
    if (_shopDir.isEmpty())
        co_return QString();
    const QString id = _id;
    QCoro::Task<FileText> reading = readPrimaryOffThread(_shopDir + QStringLiteral("/-6images.dat"));
    const FileText file = co_await std::move(reading);
    if (!file.exists || file.text.isEmpty())
        co_return QString();
    QCoro::Task<std::optional<Json>> decoding = decodeJsonOffMainThreadIfLarge(file.text);
    const std::optional<Json> index = co_await std::move(decoding);
    // An index that is not JSON gives an empty title.
    co_return index ? PicLookEntryGatherer::titleFromLists(*index, id) : QString();
}

void PicLook::applyDisplaySettings()
{
    // Zoom-quality switching is off in "original" mode, where the raw file is always shown.
    _quality.setEnabled(_displayMode != u"original");
}

bool PicLook::_useFullscreenImageSize() const
{
    // contain fit replaces scaleDown only for works details when the stored size setting counts as
    // fullscreen.
    return _dataFile == PicLookEntryGatherer::kWorksDetails && PicLookDisplaySettings::isFullscreenSize(_imageSize);
}

void PicLook::build()
{
    // Recomputed on every build so providers match the current screen.
    _devicePixelRatio = PicLookImageTiers::usableRatio(devicePixelRatioF());
    const bool large = _viewMode != 1;
    std::optional<ImageSource> source;
    bool placeholder = false;
    // Only large mode with a valid index shows anything. A video never gets a source, only the
    // placeholder when its file is missing; a works photo with no path or no file gets the
    // placeholder; other data files with a path get a source, and with no path show nothing.
    if (large && _currentIndex >= 0 && _currentIndex < _photos.size()) {
        const std::optional<QString> file = _bigImageFilePath(_currentIndex);
        const bool isWork = _dataFile == PicLookEntryGatherer::kWorksDetails;
        if (PicLookImageTiers::isVideoEntry(_photos, _currentIndex)) {
            placeholder = !file || !QFileInfo(*file).isFile();
        } else if (!file || (isWork && !QFileInfo(*file).isFile())) {
            placeholder = isWork;
        } else {
            source = _displayImageProvider(*file, _currentIndex, _zoomQuality);
            // Remembers the index so later eviction knows which photos may have cached decodes.
            _bigRequested.insert(_currentIndex);
        }
    }
    _shownSource = source;
    _zoomView->content()->setFit(_useFullscreenImageSize() ? ImageView::Fit::contain : ImageView::Fit::scaleDown);
    _zoomView->content()->setSource(source);
    _zoomView->setVisible(source.has_value());
    // The spinner shows only while the first photo loads; the empty label shows when nothing
    // loaded and nothing is loading, or for a placeholder.
    _spinner->setVisible(large && _currentIndex < 0 && _loadingFirst);
    _empty->setVisible(large && ((_currentIndex < 0 && !_loadingFirst) || placeholder));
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
    _zoomView->setGeometry(rect());
    _empty->setGeometry(rect());
    // A 30 by 30 square centred in the viewer.
    _spinner->setGeometry(QRect(QPoint(0, 0), QSize(30, 30)).translated(rect().center() - QPoint(15, 15)));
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
    // Order matters: "original" mode always shows the raw file whatever the zoom, zoom quality
    // uses the best-quality file, and otherwise the screen-sized decode.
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
    // Ignored while switching is disabled or once _self is cleared.
    if (!_self || !_quality.enabled())
        return;
    // The largest scale on either axis drives the decision, together with the current time.
    const double scale = PicLookImageZoom::maxScaleOnAxis(_transformController->value());
    applyQualityEffect(_quality.onScaleChanged(scale, now()), true);
    syncSwitchBackTimer();
}

void PicLook::_switchToOriginalForCurrentZoom()
{
    // Scrolling with a negative y delta asks for full quality at once, unless it is already on.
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
    // rebuild is false when the caller rebuilds itself, as navigation does.
    if (rebuild)
        _safeSetState([&] { _zoomQuality = on; });
    else
        _zoomQuality = on;
    // Turning off evicts the current full-quality decode here only when rebuilding; the navigation
    // path evicts it in a queued call.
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
    // Rounded up so the timer never fires before the deadline: 1500 µs waits 2 ms, and a past
    // deadline waits 0 and fires on the next loop turn.
    const qint64 waitUs = std::max<qint64>(0, *deadline - now());
    _switchBackTimer.start(int((waitUs + 999) / 1000));
}

void PicLook::onSwitchBackTimer()
{
    if (!_self)
        return;
    const double scale = PicLookImageZoom::maxScaleOnAxis(_transformController->value());
    // The current scale lets the quality object decide whether switching back still applies.
    applyQualityEffect(_quality.fire(now(), scale), true);
    syncSwitchBackTimer();
}

void PicLook::_resetZoomQualityMode()
{
    // The pending switch is cancelled before the transform is reset to identity.
    _switchBackTimer.stop();
    _quality.cancelPending();
    _transformController->setValue(QTransform());
    // Captured now, because _currentIndex moves to the navigation target before the queued
    // eviction runs.
    const int zoomed = _currentIndex;
    const PicLookZoomQuality::Effect effect = _quality.reset(now());
    // Stopped again so no timer survives the reset and the transform change.
    _switchBackTimer.stop();
    // Only a switch from on to off leaves a full-quality decode to evict.
    if (effect != PicLookZoomQuality::Effect::turnedOff)
        return;
    applyQualityEffect(effect, false); // the navigation rebuilds
    QPointer<PicLook> self(this);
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
    // Quick presses step from the pending target, not the shown photo: two fast presses from index
    // 2 of 5 go to 3 then 4 while 3 is still preloading; the last index wraps to 0.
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
    // Previous from 0 wraps to n - 1.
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
    // Only the newest navigation applies; an older one whose preload finishes later sees a
    // different serial and stops.
    const int serial = ++_navSerial;
    // The photo already shown and videos are not preloaded.
    if (target != _currentIndex && !PicLookImageTiers::isVideoEntry(_photos, target)) {
        const std::optional<QString> path = _bigImageFilePath(target);
        if (path && !path->isEmpty() && QFileInfo(*path).isFile()) {
            QCoro::Task<> preloading = _precacheImagePath(path, target);
            co_await std::move(preloading);
        }
    }
    if (!self || _navSerial != serial)
        co_return;
    _pendingIndex.reset();
    // Zoom is reset before the index changes so the new photo opens unzoomed.
    _resetZoomQualityMode();
    _safeSetState([&] { _currentIndex = target; });
    _evictFarImagesKeepWindow();
    _schedulePrecacheNeighbors();
}

// ---- pre-loading and sRGB ----

void PicLook::_schedulePrecacheNeighbors()
{
    if (!_self || _photos.isEmpty() || _currentIndex < 0)
        return;
    // The ticket lets a run started earlier stop after its await when a newer one has been
    // scheduled.
    ++_precacheTicket;
    QTimer::singleShot(0, this, [this] { _precacheNeighbors(); });
}

QCoro::Task<> PicLook::_precacheNeighbors()
{
    if (_photos.isEmpty() || _currentIndex < 0)
        co_return;
    QPointer<PicLook> self(this);
    const int ticket = _precacheTicket;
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
    const int n = int(_photos.size());
    // Prefers the next photo and falls back to the previous one when the next is a video; with
    // both videos nothing is preloaded. With 4 photos at index 3, next is 0 and prev is 2; with 1
    // photo both are 0.
    const int next = _currentIndex + 1 < n ? _currentIndex + 1 : 0;
    const int prev = _currentIndex - 1 >= 0 ? _currentIndex - 1 : n - 1;
    int target = next;
    if (PicLookImageTiers::isVideoEntry(_photos, next))
        target = PicLookImageTiers::isVideoEntry(_photos, prev) ? -1 : prev;
    if (target < 0)
        co_return;
    // precached is emitted even when the path is missing or the load failed.
    QCoro::Task<> preloading = _precacheImagePath(_bigImageFilePath(target), target);
    co_await std::move(preloading);
    if (self)
        Q_EMIT precached(target);
}

QCoro::Task<> PicLook::_precacheImagePath(std::optional<QString> path, int i)
{
    // Skips a missing path, an empty path, a file that is not there, or a cleared _self.
    if (!path || path->isEmpty() || !_self || !QFileInfo(*path).isFile())
        co_return;
    QPointer<PicLook> self(this);
    QCoro::Task<bool> normalizing = ImageSrgbNormalizer::ensureNormalized(*path);
    const bool converted = co_await std::move(normalizing);
    if (!self)
        co_return;
    // A file rewritten to sRGB has stale decodes, so they are evicted before loading again.
    if (converted)
        _evictBigImagePath(path);
    // What the navigation will show: the screen-sized decode (or the raw file in "original"),
    // never the full-quality file, which only zooming asks for.
    const ImageSource source = _displayImageProvider(*path, i, false);
    _bigRequested.insert(i);
    QCoro::Task<QImage> loading = ImageLoader::instance().load(source);
    const QImage image = co_await std::move(loading);
    // A failed load is only logged.
    if (image.isNull())
        qInfo().noquote() << "precacheImage: " + source.location();
}

QCoro::Task<> PicLook::_ensureDetailThumbsSrgb(QList<Json> extraItems)
{
    // Without a shop directory nothing is checked and thumbsChecked is not emitted.
    if (_shopDir.isEmpty())
        co_return;
    QPointer<PicLook> self(this);
    QStringList paths;
    auto collect = [&](const QList<Json> &items) {
        for (const Json &item : items) {
            if (!item.is_object())
                continue;
            // Both thumbnail sizes of each object item are checked; other items are skipped.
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
        for (const QString &path : converted) {
            // Each converted file is evicted plain and at the strip and wall box sizes, the
            // decodes made of thumbnails.
            const ImageSource plain = ImageSource::file(path, 1.0);
            ImageLoader::instance().evict(plain);
            ImageLoader::instance().evict(plain.resized(PicLookImageTiers::kStripThumbBox.width(),
                                                        PicLookImageTiers::kStripThumbBox.height()));
            ImageLoader::instance().evict(plain.resized(PicLookImageTiers::kWallThumbBox.width(),
                                                        PicLookImageTiers::kWallThumbBox.height()));
        }
        // An empty change only reruns build() so the new files are shown.
        _safeSetState([] {});
    }
    // Emitted with an empty list when nothing was converted.
    Q_EMIT thumbsChecked(converted);
}

// ---- cache window and limits ----

void PicLook::_evictFarImagesKeepWindow()
{
    const int n = int(_photos.size());
    if (n == 0 || _currentIndex < 0 || !_tiers.hasShopDir())
        return;
    // The window is the current photo and its two wrap-around neighbours: with 5 photos at index 0
    // it keeps {0, 1, 4}; with 1 or 2 photos the set holds fewer indexes.
    const QSet<int> keep{_currentIndex, (_currentIndex + 1) % n, (_currentIndex - 1 + n) % n};
    // Only photos this viewer decoded can have entries; the rest would evict nothing.
    const QList<int> requested = _bigRequested.values();
    for (int i : requested) {
        // i >= n skips indexes left over from a longer photo list.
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
    // Both the raw decode and the screen-sized decode are evicted; the full-quality one is evicted
    // by _evictCurrentOriginalImage.
    ImageLoader::instance().evict(PicLookImageTiers::raw2250ImageProvider(*path));
    ImageLoader::instance().evict(_bigImageProviderNow(*path));
}

void PicLook::_evictBigImageCaches()
{
    const int n = int(_photos.size());
    if (n == 0 || _currentIndex < 0 || !_tiers.hasShopDir())
        return;
    // Covers the same three-index window that _evictFarImagesKeepWindow keeps.
    _evictBigImagePath(_bigImageFilePath(_currentIndex));
    for (int i : {(_currentIndex + 1) % n, (_currentIndex - 1 + n) % n}) {
        if (!PicLookImageTiers::isVideoEntry(_photos, i))
            _evictBigImagePath(_bigImageFilePath(i));
    }
}

void PicLook::_applyImageCacheLimit()
{
    ImageCache &cache = ImageCache::instance();
    // Saved only once, so a second call cannot overwrite the original limits with the lowered
    // ones.
    if (!_savedCacheBytes)
        _savedCacheBytes = cache.maximumSizeBytes();
    if (!_savedCacheCount)
        _savedCacheCount = cache.maximumSize();
    // Only lowers: a cache already below the while-open limit is left as it is.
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
    // Cleared so a second restore changes nothing.
    _savedCacheBytes.reset();
    _savedCacheCount.reset();
}
