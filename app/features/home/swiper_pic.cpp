/*
 * Shows a list of image names one at a time with a timed cross-fade, each decoded on a worker
 * thread to the widget's device-pixel size. The list comes from a data file in the shop directory,
 * from "homePage" bus payloads, or from the file again when "dioError" carries "index".
 * _replaceList filters it, drops decodes no longer listed and starts the missing ones. Every
 * decode carries a generation that a debounced resize or a ratio change bumps, so results for an
 * old size are dropped. _addActive advances the index and starts the fade, whose progress drives
 * both paintEvent and _publish, which hands the small copies to the backdrop.
 */
#include "features/home/swiper_pic.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/safe_path.h"
#include "commons/storage/skip_lines.h"
#include "commons/ui/device_pixels.h"
#include "widgets/pic_look_backdrop.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTag = QStringLiteral("home");
const QString kFailed = QStringLiteral("failed");
// A drag resize sends many resize events; the new decode starts only after 120 ms without one, and
// the pictures already shown are stretched meanwhile.
constexpr int kResizeDebounceMs = 120;
// The chrome blurs a copy at a quarter of the logical size: a blur of sigma 22 keeps no detail
// finer than that.
constexpr int kBackdropDivisor = 4;

// Listed names are joined to this folder through SafePath in _decode.
QString imagesFolder(const QString &shopDir) { return shopDir + QStringLiteral("/imagedatas/-5_1"); }

// Decodes the file straight to the area's size: scaled to cover it, anchored at the top centre.
// The reader scales while decoding where the format allows it (JPEG), which is the costly part.
QImage decodeCovering(const QString &path, QSize area)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize source = reader.size();
    // With no size in the header, or an empty area, the whole file is read; for an empty area it
    // is returned as decoded, otherwise it is scaled and cropped in memory.
    if (!source.isValid() || area.isEmpty()) {
        QImage whole = reader.read();
        if (whole.isNull() || area.isEmpty())
            return whole;
        source = whole.size();
        // The larger ratio makes both sides cover the area: source 1000x500 into 800x600 gives
        // max(0.8, 1.2) = 1.2, so 1200x600, cropped from x = (1200-800)/2 = 200, y = 0.
        const double scale = std::max(double(area.width()) / source.width(), double(area.height()) / source.height());
        const QSize scaled(int(std::ceil(source.width() * scale)), int(std::ceil(source.height() * scale)));
        return whole.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .copy((scaled.width() - area.width()) / 2, 0, area.width(), area.height());
    }
    // A 90° rotation leaves the stored size sideways, so it is transposed to compute the scale
    // against the orientation shown.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        source.transpose();
    const double scale = std::max(double(area.width()) / source.width(), double(area.height()) / source.height());
    const QSize scaled(int(std::ceil(source.width() * scale)), int(std::ceil(source.height() * scale)));
    QImage image;
    // Only a file with no transform uses the reader's scaled size and clip rect; a rotated or
    // mirrored one is read whole, then scaled and cropped like the fallback.
    if (reader.transformation() == QImageIOHandler::TransformationNone) {
        reader.setScaledSize(scaled);
        reader.setScaledClipRect(QRect((scaled.width() - area.width()) / 2, 0, area.width(), area.height()));
        image = reader.read();
    } else {
        const QImage whole = reader.read();
        if (!whole.isNull())
            image = whole.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .copy((scaled.width() - area.width()) / 2, 0, area.width(), area.height());
    }
    if (image.isNull())
        return image;
    // Blending two opaque images of the screen's size is what every frame of the fade does.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// The picture for the carousel's device pixels, and the small copy the chrome over it blurs.
std::pair<QImage, QImage> decodeForScreen(const QString &path, QSize pixels, double ratio)
{
    QImage image = decodeCovering(path, pixels);
    if (image.isNull())
        return {};
    // Example: 1920x1080 device pixels at ratio 2 give a logical 960x540 and a small copy of
    // 240x135; max(1, …) keeps a tiny widget from producing an empty size.
    const QSize logical = (QSizeF(pixels) / ratio).toSize();
    const QSize small(std::max(1, logical.width() / kBackdropDivisor), std::max(1, logical.height() / kBackdropDivisor));
    QImage reduced = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The ratio set on the full image makes the painter draw it at its logical size.
    image.setDevicePixelRatio(ratio);
    return {std::move(image), std::move(reduced)};
}

} // namespace

SwiperPic::SwiperPic(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SwiperPic"));
    setAccessibleName(QStringLiteral("首页轮播"));
    // paintEvent fills the whole rect with black first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);

    _fade = new QVariantAnimation(this);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(_fadeMs);
    // Each step of the animation stores the progress, repaints and republishes the blend to the
    // backdrop.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _fadeProgress = value.toDouble();
        update();
        _publish();
    });
    // When the fade ends, progress is pinned at 1 and _fadingOut is cleared, so painting and
    // publishing fall back to the single active image.
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        _fadeProgress = 1.0;
        _fadingOut.clear();
        update();
        _publish();
    });

    _resizeDebounce.setSingleShot(true);
    _resizeDebounce.setInterval(kResizeDebounceMs);
    connect(&_resizeDebounce, &QTimer::timeout, this, &SwiperPic::_decodeAnew);

    // Both coroutines run without being awaited: _initApi resolves the shop directory and starts
    // decodes; _loadImageHuan reads the list. Each checks a QPointer after its await.
    QCoro::Task<> init = _initApi();
    Q_UNUSED(init)
    QCoro::Task<> load = _loadImageHuan();
    Q_UNUSED(load)
    _switchTimer.setInterval(kSwitchIntervalMs);
    connect(&_switchTimer, &QTimer::timeout, this, &SwiperPic::_addActive);
    _switchTimer.start();

    QPointer<SwiperPic> self(this);
    // The lambdas go through a QPointer and do nothing once the widget is gone.
    _homePageListener = bus().on(QStringLiteral("homePage"), [self](const Json &payload) {
        if (self)
            self->_loadImage(payload);
    });
    _dioErrorListener = bus().on(QStringLiteral("dioError"), [self](const Json &payload) {
        // Only a "dioError" whose payload is the string "index" reloads the list from the file.
        if (self && payload.is_string() && payload.get<std::string>() == "index") {
            QCoro::Task<> reload = self->_loadImageHuan();
            Q_UNUSED(reload)
        }
    });
}

SwiperPic::~SwiperPic()
{
    // The listeners are removed by the ids saved in the constructor.
    _switchTimer.stop();
    bus().off(QStringLiteral("dioError"), _dioErrorListener);
    bus().off(QStringLiteral("homePage"), _homePageListener);
}

void SwiperPic::setTimings(int switchIntervalMs, int fadeMs)
{
    _fadeMs = fadeMs;
    _fade->setDuration(fadeMs);
    // Starting the timer with the new interval also restarts its count.
    _switchTimer.start(switchIntervalMs);
}

void SwiperPic::publishTo(PicLookBackdrop *backdrop)
{
    // Publishing at once gives a backdrop attached later the current picture.
    _backdrop = backdrop;
    _publish();
}

bool SwiperPic::isSettled() const
{
    if (_fade->state() == QAbstractAnimation::Running)
        return false;
    // An empty Decoded stored for an unsafe name also counts as decoded here.
    return _images.isEmpty() || _decoded.contains(_activeName());
}

QCoro::Task<> SwiperPic::_initApi()
{
    QPointer<SwiperPic> self(this);
    const QString dir = co_await resolveShopDataDirectory();
    // The widget may have been destroyed while the directory was resolving.
    if (!self)
        co_return;
    _shopDir = dir;
    // A list that arrived earlier had its decodes deferred by _decodeMissing while _shopDir was
    // empty; this starts them.
    _decodeMissing();
}

QCoro::Task<> SwiperPic::_loadImageHuan()
{
    QPointer<SwiperPic> self(this);
    const QString dir = co_await resolveShopDataDirectory();
    if (!self)
        co_return;
    _shopDir = dir;
    const QString path = dir + u'/' + kDataFileName;
    QFile file(path);
    // A missing, unreadable or blank file leaves the current list as it is.
    if (!file.exists())
        co_return;
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::warn(kTag, QStringLiteral("home_images_unreadable path=%1 error=%2").arg(path, file.errorString()));
        co_return;
    }
    const QByteArray text = file.readAll();
    if (text.trimmed().isEmpty())
        co_return;
    const std::optional<Json> list = parseJson(text);
    if (!list || !list->is_array()) {
        // The list stays as it was: a broken file must not blank the carousel.
        AppLogger::warn(kTag, QStringLiteral("home_images_unreadable path=%1 error=not a JSON list").arg(path));
        co_return;
    }
    _replaceList(*list);
}

void SwiperPic::_loadImage(const Json &list)
{
    if (!list.is_array()) {
        AppLogger::warn(kTag, QStringLiteral("home_images_unreadable source=homePage error=not a JSON list"));
        return;
    }
    _replaceList(list);
}

// An entry is kept only when it is an object with a non-empty string "url" that is not "failed"
// and is a safe name. Duplicates stay, and unsafe names are logged through SkipLines.
void SwiperPic::_replaceList(const Json &list)
{
    QStringList images;
    SkipLines skipped(kTag, QStringLiteral("home_image_skipped_more"));
    for (const Json &item : list) {
        if (!item.is_object())
            continue;
        const auto field = item.find("url");
        if (field == item.end() || !field->is_string())
            continue;
        const QString url = fromStd(field->get<std::string>());
        if (url.isEmpty() || url == kFailed)
            continue;
        if (!SafePath::isSafeName(url)) {
            skipped.warn([&] { return QStringLiteral("home_image_skipped reason=unsafe_name name=") + url; });
            continue;
        }
        images << url;
    }
    skipped.finish();
    _images = images;
    // A shorter list can leave the index past its end: active 4 with a new list of 3 becomes 0,
    // with no fade.
    if (_images.isEmpty() || _activeIndex >= _images.size())
        _activeIndex = 0;
    // Decodes for names that left the list are dropped; names still listed keep their images.
    for (auto it = _decoded.begin(); it != _decoded.end();) {
        if (_images.contains(it.key()))
            ++it;
        else
            it = _decoded.erase(it);
    }
    _decodeMissing();
    update();
    _publish();
    Q_EMIT listChanged();
}

void SwiperPic::_addActive()
{
    if (_images.isEmpty())
        return;
    const int from = _activeIndex;
    // From the last image it wraps to 0. With a single image the index stays 0, so no fade starts,
    // but activeChanged is still emitted.
    _activeIndex = _activeIndex == _images.size() - 1 ? 0 : _activeIndex + 1;
    if (_activeIndex != from)
        _startFade(from);
    Q_EMIT activeChanged(_activeIndex);
}

void SwiperPic::_startFade(int fromIndex)
{
    _fadingOut = _images.value(fromIndex);
    // A fade still running is cut short and restarted from 0, and the image that was fading out is
    // replaced by the one at fromIndex.
    _fade->stop();
    _fadeProgress = 0.0;
    _fade->start();
    update();
}

QString SwiperPic::_activeName() const { return _images.value(_activeIndex); }

void SwiperPic::_decodeMissing()
{
    const QSize pixels = DevicePixels::of(this);
    if (_shopDir.isEmpty() || pixels.isEmpty())
        return;
    const double ratio = DevicePixels::ratioOf(this);
    _decodeRatio = ratio;
    for (const QString &name : std::as_const(_images)) {
        const auto decoded = _decoded.constFind(name);
        // A name is skipped while it is decoding, or when its decode already matches the current
        // pixel size and ratio.
        if (_decoding.contains(name)
            || (decoded != _decoded.cend() && decoded->image.size() == pixels
                && qFuzzyCompare(decoded->image.devicePixelRatio(), ratio)))
            continue;
        _decoding.insert(name);
        // The generation passed in lets _decode discard a result made for an older size.
        QCoro::Task<> decode = _decode(name, pixels, ratio, _generation);
        Q_UNUSED(decode)
    }
}

// The pictures shown stay up, stretched, until their new decodes replace them.
void SwiperPic::_decodeAnew()
{
    // Clearing _decoding lets every name start again; decodes still running finish under the old
    // generation and are discarded.
    ++_generation;
    _decoding.clear();
    _decodeMissing();
}

QCoro::Task<> SwiperPic::_decode(QString name, QSize pixels, double ratio, int generation)
{
    QPointer<SwiperPic> self(this);
    const std::optional<QString> path = SafePath::join(imagesFolder(_shopDir), name);
    if (!path) {
        AppLogger::warn(kTag, QStringLiteral("home_image_skipped reason=unsafe_name name=") + name);
        // An unsafe name gets an empty entry, so it paints nothing and is not decoded again.
        _decoded.insert(name, Decoded());
        co_return;
    }
    QFuture<std::pair<QImage, QImage>> decoding = QtConcurrent::run(decodeForScreen, *path, pixels, ratio);
    std::pair<QImage, QImage> made = co_await decoding;
    // The result is dropped if the widget is gone or a resize or ratio change began a new
    // generation meanwhile.
    if (!self || generation != _generation)
        co_return;
    _decoding.remove(name);
    // A name that left the list while decoding is not stored.
    if (!_images.contains(name))
        co_return;
    _decoded.insert(name, Decoded{std::move(made.first), std::move(made.second)});
    update();
    // The backdrop is updated only when the new image is one it is showing.
    if (name == _activeName() || name == _fadingOut)
        _publish();
    Q_EMIT imageDecoded(name);
}

void SwiperPic::_publish()
{
    if (!_backdrop)
        return;
    // _publish has three cases: nothing decoded sends an empty image, at rest the active small
    // copy, and during a fade weighted layers.
    const QImage active = _decoded.value(_activeName()).small;
    const QImage fading = _fadingOut.isEmpty() || _fadeProgress >= 1.0 ? QImage() : _decoded.value(_fadingOut).small;
    if (active.isNull() && fading.isNull()) {
        // Nothing shown yet but black: the chrome's own fill over black is what a blur would give.
        if (!_backdrop->shows(QImage()))
            _backdrop->setImage(QImage());
        return;
    }
    if (fading.isNull() && (_fadingOut.isEmpty() || _fadeProgress >= 1.0)) {
        // At rest the small copy itself is the picture: chips find the same picture and keep
        // their blur.
        if (!_backdrop->shows(active))
            _backdrop->setImage(active);
        return;
    }
    // A frame of the fade, layered as paintEvent draws it.
    QList<PicLookBackdrop::Layer> layers;
    if (!fading.isNull())
        layers.append({fading, 1.0 - _fadeProgress});
    if (!active.isNull())
        layers.append({active, _fadeProgress});
    _backdrop->setLayers(layers);
}

void SwiperPic::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QSize pixels = DevicePixels::of(this);
    // Each image is drawn at the given opacity; a missing decode or an opacity of 0 draws nothing,
    // leaving the black.
    const auto draw = [&](const QString &name, double opacity) {
        const QImage image = _decoded.value(name).image;
        if (image.isNull() || opacity <= 0)
            return;
        painter.setOpacity(opacity);
        if (image.size() == pixels) // one image pixel on each device pixel
            painter.drawImage(QPointF(0, 0), image);
        else // a new size or ratio is being decoded anew
            painter.drawImage(QRectF(rect()), image);
    };
    if (!_fadingOut.isEmpty() && _fadeProgress < 1.0)
        draw(_fadingOut, 1.0 - _fadeProgress);
    // With nothing fading the active image is fully opaque; during a fade it rises with the
    // progress over the outgoing one.
    draw(_activeName(), _fadingOut.isEmpty() ? 1.0 : _fadeProgress);
}

void SwiperPic::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // With nothing decoded yet there is nothing to stretch, so decoding starts at once instead of
    // after the debounce.
    if (_decoded.isEmpty())
        _decodeAnew();
    else
        _resizeDebounce.start();
}

bool SwiperPic::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A ratio change decodes anew only when the ratio differs from the one the current images were
    // decoded for.
    if (DevicePixels::isRatioChange(event) && !qFuzzyCompare(DevicePixels::ratioOf(this), _decodeRatio))
        _decodeAnew();
    return handled;
}

void SwiperPic::mousePressEvent(QMouseEvent *event)
{
    // Only a left press counts as the start of a tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SwiperPic::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap is a left press followed by a left release inside the widget.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap)
        bus().emit(QStringLiteral("homeMenuIndex"), -1);
}
