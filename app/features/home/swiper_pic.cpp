#include "features/home/swiper_pic.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/safe_path.h"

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
constexpr int kResizeDebounceMs = 120;

QString imagesFolder(const QString &shopDir) { return shopDir + QStringLiteral("/imagedatas/-5_1"); }

// Decodes the file straight to the area's size: scaled to cover it, anchored at the top centre.
// The reader scales while decoding where the format allows it (JPEG), which is the costly part.
QImage decodeCovering(const QString &path, QSize area)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize source = reader.size();
    if (!source.isValid() || area.isEmpty()) {
        QImage whole = reader.read();
        if (whole.isNull() || area.isEmpty())
            return whole;
        source = whole.size();
        const double scale = std::max(double(area.width()) / source.width(), double(area.height()) / source.height());
        const QSize scaled(int(std::ceil(source.width() * scale)), int(std::ceil(source.height() * scale)));
        return whole.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .copy((scaled.width() - area.width()) / 2, 0, area.width(), area.height());
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        source.transpose();
    const double scale = std::max(double(area.width()) / source.width(), double(area.height()) / source.height());
    const QSize scaled(int(std::ceil(source.width() * scale)), int(std::ceil(source.height() * scale)));
    QImage image;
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

} // namespace

SwiperPic::SwiperPic(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SwiperPic"));
    setAccessibleName(QStringLiteral("首页轮播"));
    setAttribute(Qt::WA_OpaquePaintEvent);

    _fade = new QVariantAnimation(this);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(_fadeMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _fadeProgress = value.toDouble();
        update();
    });
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        _fadeProgress = 1.0;
        _fadingOut.clear();
        update();
    });

    _resizeDebounce.setSingleShot(true);
    _resizeDebounce.setInterval(kResizeDebounceMs);
    connect(&_resizeDebounce, &QTimer::timeout, this, [this] {
        ++_generation;
        _decoding.clear();
        _decodeMissing();
    });

    QCoro::Task<> init = _initApi();
    Q_UNUSED(init)
    QCoro::Task<> load = _loadImageHuan();
    Q_UNUSED(load)
    _switchTimer.setInterval(kSwitchIntervalMs);
    connect(&_switchTimer, &QTimer::timeout, this, &SwiperPic::_addActive);
    _switchTimer.start();

    QPointer<SwiperPic> self(this);
    _homePageListener = bus().on(QStringLiteral("homePage"), [self](const Json &payload) {
        if (self)
            self->_loadImage(payload);
    });
    _dioErrorListener = bus().on(QStringLiteral("dioError"), [self](const Json &payload) {
        if (self && payload.is_string() && payload.get<std::string>() == "index") {
            QCoro::Task<> reload = self->_loadImageHuan();
            Q_UNUSED(reload)
        }
    });
}

SwiperPic::~SwiperPic()
{
    _switchTimer.stop();
    bus().off(QStringLiteral("dioError"), _dioErrorListener);
    bus().off(QStringLiteral("homePage"), _homePageListener);
}

void SwiperPic::setTimings(int switchIntervalMs, int fadeMs)
{
    _fadeMs = fadeMs;
    _fade->setDuration(fadeMs);
    _switchTimer.start(switchIntervalMs);
}

bool SwiperPic::isSettled() const
{
    if (_fade->state() == QAbstractAnimation::Running)
        return false;
    return _images.isEmpty() || _decoded.contains(_activeName());
}

QCoro::Task<> SwiperPic::_initApi()
{
    QPointer<SwiperPic> self(this);
    const QString dir = co_await resolveShopDataDirectory();
    if (!self)
        co_return;
    _shopDir = dir;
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

void SwiperPic::_replaceList(const Json &list)
{
    QStringList images;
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
            AppLogger::warn(kTag, QStringLiteral("home_image_skipped reason=unsafe_name name=") + url);
            continue;
        }
        images << url;
    }
    _images = images;
    if (_images.isEmpty() || _activeIndex >= _images.size())
        _activeIndex = 0;
    for (auto it = _decoded.begin(); it != _decoded.end();) {
        if (_images.contains(it.key()))
            ++it;
        else
            it = _decoded.erase(it);
    }
    _decodeMissing();
    update();
    Q_EMIT listChanged();
}

void SwiperPic::_addActive()
{
    if (_images.isEmpty())
        return;
    const int from = _activeIndex;
    _activeIndex = _activeIndex == _images.size() - 1 ? 0 : _activeIndex + 1;
    if (_activeIndex != from)
        _startFade(from);
    Q_EMIT activeChanged(_activeIndex);
}

void SwiperPic::_startFade(int fromIndex)
{
    _fadingOut = _images.value(fromIndex);
    _fade->stop();
    _fadeProgress = 0.0;
    _fade->start();
    update();
}

QString SwiperPic::_activeName() const { return _images.value(_activeIndex); }

void SwiperPic::_decodeMissing()
{
    if (_shopDir.isEmpty() || size().isEmpty())
        return;
    for (const QString &name : std::as_const(_images)) {
        if (_decoding.contains(name) || (_decoded.contains(name) && _decoded.value(name).size() == size()))
            continue;
        _decoding.insert(name);
        QCoro::Task<> decode = _decode(name, size(), _generation);
        Q_UNUSED(decode)
    }
}

QCoro::Task<> SwiperPic::_decode(QString name, QSize area, int generation)
{
    QPointer<SwiperPic> self(this);
    const std::optional<QString> path = SafePath::join(imagesFolder(_shopDir), name);
    if (!path) {
        AppLogger::warn(kTag, QStringLiteral("home_image_skipped reason=unsafe_name name=") + name);
        _decoded.insert(name, QImage());
        co_return;
    }
    QFuture<QImage> decoding = QtConcurrent::run(decodeCovering, *path, area);
    const QImage image = co_await decoding;
    if (!self || generation != _generation)
        co_return;
    _decoding.remove(name);
    if (!_images.contains(name))
        co_return;
    _decoded.insert(name, image);
    update();
    Q_EMIT imageDecoded(name);
}

void SwiperPic::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const auto draw = [&](const QString &name, double opacity) {
        const QImage image = _decoded.value(name);
        if (image.isNull() || opacity <= 0)
            return;
        painter.setOpacity(opacity);
        if (image.size() == size())
            painter.drawImage(0, 0, image);
        else // a resize is being decoded anew
            painter.drawImage(rect(), image);
    };
    if (!_fadingOut.isEmpty() && _fadeProgress < 1.0)
        draw(_fadingOut, 1.0 - _fadeProgress);
    draw(_activeName(), _fadingOut.isEmpty() ? 1.0 : _fadeProgress);
}

void SwiperPic::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_decoded.isEmpty()) {
        ++_generation;
        _decoding.clear();
        _decodeMissing();
    } else {
        _resizeDebounce.start();
    }
}

void SwiperPic::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SwiperPic::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap)
        bus().emit(QStringLiteral("homeMenuIndex"), -1);
}
