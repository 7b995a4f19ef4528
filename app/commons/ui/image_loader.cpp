#include "commons/ui/image_loader.h"

#include "commons/async_completer.h"
#include "commons/net/process_network.h"
#include "commons/storage/app_logger.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/jpeg_scaled_decoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QUrl>
#include <cmath>
#include <latch>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr int kTransferTimeoutMs = 30000;

// libjpeg decodes a cut-off file with grey filling up the rest; a download that stopped early
// must fail instead. Entropy-coded data never holds FF D9, so a complete file has its end marker
// near the end.
bool isTruncatedJpeg(QIODevice *device)
{
    const QByteArray head = device->peek(3);
    if (!head.startsWith("\xff\xd8\xff"))
        return false;
    constexpr qint64 kTail = 64 * 1024;
    const qint64 start = device->pos();
    device->seek(std::max<qint64>(0, device->size() - kTail));
    const QByteArray tail = device->read(kTail);
    device->seek(start);
    return !tail.contains("\xff\xd9");
}

// The JPEG reader shrinks while decoding only by halves; a picture shrunk by less than half is
// decoded whole and then scaled a line at a time by a slow generic scaler. Decoding it whole and
// scaling the result in one go gives a picture of the same size and sharpness in less time.
bool scalesAfterDecoding(QImageReader &reader, QSize size, QSize target)
{
    if (target == size || target.isEmpty())
        return false;
    const bool lessThanHalf = size.width() / target.width() < 2 || size.height() / target.height() < 2;
    return lessThanHalf && reader.format() == "jpeg";
}

QImage readWith(QImageReader &reader, std::optional<QSize> fitBox, QString *error)
{
    if (reader.device() && reader.device()->isOpen() && isTruncatedJpeg(reader.device())) {
        *error = QStringLiteral("truncated");
        return {};
    }
    reader.setAutoTransform(true);
    reader.setAllocationLimit(ImageLoader::kAllocationLimitMiB);
    const QSize size = reader.size();
    const QSize target = fitBox && size.isValid() ? ImageLoader::fittedSize(size, *fitBox) : size;
    const bool scaleAfter = fitBox && size.isValid() && scalesAfterDecoding(reader, size, target);
    if (size.isValid()) {
        const qint64 pixels = qint64(size.width()) * size.height();
        // Formats that cannot scale while reading decode the whole picture first.
        const qint64 decoded = reader.supportsOption(QImageIOHandler::ScaledSize) && !scaleAfter
                                   ? qint64(target.width()) * target.height()
                                   : pixels;
        if (decoded * 4 > ImageLoader::kAllocationLimitBytes) {
            *error = QStringLiteral("too_large %1x%2").arg(size.width()).arg(size.height());
            return {};
        }
        if (fitBox && target != size && !scaleAfter)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    if (scaleAfter) {
        // A picture the reader turned upright keeps the turned size it would have been read at.
        const QSize upright = image.size() == size ? target : target.transposed();
        return image.scaled(upright, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (fitBox && !size.isValid()) {
        const QSize fitted = ImageLoader::fittedSize(image.size(), *fitBox);
        if (fitted != image.size())
            image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// A cover cut while reading: a JPEG decodes at a reduced scale straight into the box, so neither a
// whole picture nor a second scaling pass is paid for. A picture turned a quarter by its
// orientation tag, or a format that cannot scale while reading, is decoded whole and cut after.
QImage readCropped(QImageReader &reader, QSize box, QString *error)
{
    if (reader.device() && reader.device()->isOpen() && isTruncatedJpeg(reader.device())) {
        *error = QStringLiteral("truncated");
        return {};
    }
    reader.setAutoTransform(true);
    reader.setAllocationLimit(ImageLoader::kAllocationLimitMiB);
    const QSize size = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (size.isValid() && !turned && reader.supportsOption(QImageIOHandler::ScaledSize)
        && reader.supportsOption(QImageIOHandler::ScaledClipRect)) {
        const QSize filled = size.scaled(box, Qt::KeepAspectRatioByExpanding);
        if (qint64(filled.width()) * filled.height() * 4 > ImageLoader::kAllocationLimitBytes) {
            *error = QStringLiteral("too_large %1x%2").arg(size.width()).arg(size.height());
            return {};
        }
        reader.setScaledSize(filled);
        reader.setScaledClipRect(QRect(QPoint((filled.width() - box.width()) / 2, (filled.height() - box.height()) / 2), box));
        QImage image = reader.read();
        if (image.isNull()) {
            *error = reader.errorString();
            return {};
        }
        return image.size() == box ? image : ImageLoader::coverCrop(image, box);
    }
    const QImage whole = readWith(reader, std::nullopt, error);
    return whole.isNull() ? QImage() : ImageLoader::coverCrop(whole, box);
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

} // namespace

ImageLoader &ImageLoader::instance()
{
    static ImageLoader *loader = new ImageLoader();
    return *loader;
}

ImageLoader::ImageLoader()
{
    _pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 4));
    _pool.setObjectName(QStringLiteral("image-decode"));
    // Every decode thread is started now and kept: a screen that asks for a screenful of covers
    // at once (often half a minute after the last picture) would otherwise wait while the
    // threads are made one by one, on a busy machine for milliseconds each. Each start job waits
    // for the others, so that each holds a thread of its own.
    _pool.setExpiryTimeout(-1);
    const int threads = _pool.maxThreadCount();
    auto started = std::make_shared<std::latch>(threads);
    for (int i = 0; i < threads; ++i)
        _pool.start([started] { started->arrive_and_wait(); });
    // A decode still running when the application ends would run on into the image plug-ins
    // as they are unloaded; queued ones are dropped and the running ones finish first.
    qAddPostRoutine([] {
        ImageLoader &loader = instance();
        loader._pool.clear();
        loader._pool.waitForDone();
    });
}

bool ImageLoader::isWebAddress(const QString &address) { return isWebScheme(QUrl(address)); }

namespace {

bool lessUrgent(const auto &a, const auto &b)
{
    return a.priority != b.priority ? a.priority < b.priority : a.arrival > b.arrival;
}

} // namespace

template<typename T>
QFuture<T> ImageLoader::submit(int priority, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    {
        QMutexLocker lock(&_jobsMutex);
        _jobs.push_back(Job{priority, ++_arrivals, [promise, work = std::move(work)] {
                                promise->addResult(work());
                                promise->finish();
                            }});
        std::push_heap(_jobs.begin(), _jobs.end(), lessUrgent<Job, Job>);
    }
    // One pool job for each piece of work: whichever runs takes the most urgent piece then.
    _pool.start([this] { runMostUrgentJob(); });
    return future;
}

void ImageLoader::runMostUrgentJob()
{
    std::function<void()> run;
    {
        QMutexLocker lock(&_jobsMutex);
        if (_jobs.empty())
            return;
        std::pop_heap(_jobs.begin(), _jobs.end(), lessUrgent<Job, Job>);
        run = std::move(_jobs.back().run);
        _jobs.pop_back();
    }
    run();
}

QSize ImageLoader::fittedSize(QSize size, QSize box)
{
    if (size.isEmpty() || box.isEmpty())
        return size;
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    const double factor = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
                 std::max(1, int(std::lround(size.height() * factor))));
}

QImage ImageLoader::coverCrop(const QImage &image, QSize box)
{
    if (image.isNull() || box.isEmpty())
        return {};
    const QImage filled = image.size() == box ? image
                                               : image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect cut((filled.width() - box.width()) / 2, (filled.height() - box.height()) / 2, box.width(), box.height());
    return filled.copy(cut);
}

QImage ImageLoader::decodeFile(const QString &path, std::optional<QSize> fitBox, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    if (fitBox) {
        // Read in place from the page cache; the mapping ends with the file.
        if (const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr) {
            const QByteArrayView bytes(mapped, file.size());
            if (std::optional<QImage> fast = JpegScaledDecoder::decode(bytes, *fitBox, kAllocationLimitBytes))
                return std::move(*fast);
        }
    }
    QImageReader reader(&file);
    return readWith(reader, fitBox, error);
}

QImage ImageLoader::decodeBytes(const QByteArray &bytes, std::optional<QSize> fitBox, QString *error)
{
    if (fitBox) {
        if (std::optional<QImage> fast = JpegScaledDecoder::decode(bytes, *fitBox, kAllocationLimitBytes))
            return std::move(*fast);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWith(reader, fitBox, error);
}

QImage ImageLoader::decodeFileCropped(const QString &path, QSize box, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QImageReader reader(&file);
    return readCropped(reader, box, error);
}

QImage ImageLoader::decodeBytesCropped(const QByteArray &bytes, QSize box, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readCropped(reader, box, error);
}

QImage ImageLoader::decodeCounted(const ImageSource &source, const QByteArray *bytes, QString *error)
{
    ++_decodes;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        ++_uiThreadDecodes;
    if (const std::optional<QSize> box = source.cropBox())
        return bytes ? decodeBytesCropped(*bytes, *box, error) : decodeFileCropped(source.location(), *box, error);
    return bytes ? decodeBytes(*bytes, source.fitBox(), error) : decodeFile(source.location(), source.fitBox(), error);
}

bool ImageLoader::isCached(const ImageSource &source) const
{
    return ImageCache::instance().contains(source.key());
}

bool ImageLoader::evict(const ImageSource &source)
{
    const QString key = source.key();
    if (_inFlight.contains(key))
        _evictedInFlight.insert(key);
    dropCopies(key);
    return ImageCache::instance().evict(key);
}

bool ImageLoader::CopyOrders::add(CopyPlanner planner, const void *owner)
{
    QMutexLocker lock(&mutex);
    if (closed)
        return false;
    if (owner) {
        const auto mine = std::find_if(planners.begin(), planners.end(), [owner](const auto &order) { return order.first == owner; });
        if (mine != planners.end()) {
            mine->second = std::move(planner);
            return true;
        }
    }
    planners.emplace_back(owner, std::move(planner));
    return true;
}

QCoro::Task<QImage> ImageLoader::load(ImageSource source, CopyPlanner planner, Urgency urgency, const void *owner)
{
    if (source.isNull())
        co_return QImage();
    const QString key = source.key();
    if (std::optional<QImage> hit = ImageCache::instance().find(key))
        co_return *hit;
    if (const auto running = _inFlight.value(key)) {
        if (const auto orders = _orders.value(key); orders && planner)
            orders->add(std::move(planner), owner);
        const QImage shared = co_await running->wait();
        co_return shared;
    }
    auto completer = AsyncCompleter<QImage>::create();
    _inFlight.insert(key, completer);
    auto orders = std::make_shared<CopyOrders>();
    if (planner)
        orders->add(std::move(planner), owner);
    _orders.insert(key, orders);
    QCoro::Task<Decoded> decoding = decode(source, orders, urgency);
    Decoded decoded = co_await std::move(decoding);
    QImage image = std::move(decoded.image);
    // An owner that evicted the source meanwhile has let it go; its waiters still get the image.
    if (!image.isNull() && !_evictedInFlight.remove(key)) {
        image.setDevicePixelRatio(source.scale());
        ImageCache::instance().insert(key, image);
        // Before the waiters resume, so that each finds its copy.
        keepCopies(key, std::move(decoded.copies));
    }
    _inFlight.remove(key);
    _orders.remove(key);
    _evictedInFlight.remove(key);
    completer->complete(image);
    co_return image;
}

QCoro::Task<bool> ImageLoader::precache(ImageSource source, CopyPlanner planner, Urgency urgency)
{
    QCoro::Task<QImage> loading = load(std::move(source), std::move(planner), urgency);
    const QImage image = co_await std::move(loading);
    co_return !image.isNull();
}

void ImageLoader::orderCopy(const ImageSource &source, CopyPlanner planner, const void *owner)
{
    if (!planner)
        return;
    if (const auto orders = _orders.value(source.key()))
        orders->add(std::move(planner), owner);
}

QImage ImageLoader::takeCopy(const QString &key, const CopyPlan &plan)
{
    for (auto it = _copies.begin(); it != _copies.end(); ++it) {
        if (it->key == key && it->plan == plan) {
            QImage image = std::move(it->image);
            _copyBytes -= image.sizeInBytes();
            _copies.erase(it);
            return image;
        }
    }
    return {};
}

void ImageLoader::keepCopies(const QString &key, std::vector<std::pair<CopyPlan, QImage>> copies)
{
    for (auto &[plan, image] : copies) {
        if (image.isNull())
            continue;
        _copyBytes += image.sizeInBytes();
        _copies.push_back(MadeCopy{key, plan, std::move(image)});
    }
    // A copy asked for a view that never came (or came with another box) goes first.
    while (!_copies.empty() && (int(_copies.size()) > kMaxCopiesHeld || _copyBytes > kMaxCopyBytesHeld)) {
        _copyBytes -= _copies.front().image.sizeInBytes();
        _copies.pop_front();
    }
}

void ImageLoader::dropCopies(const QString &key)
{
    for (auto it = _copies.begin(); it != _copies.end();) {
        if (it->key != key) {
            ++it;
            continue;
        }
        _copyBytes -= it->image.sizeInBytes();
        it = _copies.erase(it);
    }
}

QImage ImageLoader::scaledCopy(QImage image, const CopyPlan &plan)
{
    if (image.isNull() || plan.scaled.isEmpty())
        return {};
    QImage made = image.size() == plan.scaled ? std::move(image)
                                              : image.scaled(plan.scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!plan.kept.isEmpty() && plan.kept != made.rect())
        made = made.copy(plan.kept);
    return made;
}

QCoro::Task<ImageLoader::Decoded> ImageLoader::decode(ImageSource source, std::shared_ptr<CopyOrders> orders,
                                                      Urgency urgency)
{
    QString error;
    std::optional<QByteArray> bytes;
    if (source.kind() == ImageSource::Kind::network) {
        QCoro::Task<std::optional<QByteArray>> fetching = fetch(source.location(), &error);
        bytes = co_await std::move(fetching);
        if (!bytes) {
            AppLogger::warn(QStringLiteral("image"),
                            QStringLiteral("fetch_failed url=%1 err=%2").arg(source.location(), error));
            co_return Decoded{};
        }
    }
    struct Done
    {
        Decoded decoded;
        QString reason;
    };
    // The views' copies are made on the decode threads right after the picture and reach the
    // views together with it. They wait only for decodes of pictures in view: a screenful's last
    // decodes do not wait behind the copies of its first ones.
    const auto makeCopies = [this](Done done, const std::vector<CopyPlan> &plans) {
        for (const CopyPlan &plan : plans) {
            done.decoded.copies.emplace_back(plan, scaledCopy(done.decoded.image, plan));
            ++_copiesMade;
        }
        return done;
    };
    // The picture, then its copies as a job of their own when any are wanted.
    std::function<QFuture<Done>()> decodeJob = [this, source, bytes, orders, makeCopies]() -> QFuture<Done> {
        QString reason;
        QImage image = decodeCounted(source, bytes ? &*bytes : nullptr, &reason);
        std::vector<std::pair<const void *, CopyPlanner>> planners;
        {
            QMutexLocker lock(&orders->mutex);
            orders->closed = true;
            planners.swap(orders->planners);
        }
        std::vector<CopyPlan> plans;
        for (const auto &[owner, planner] : planners) {
            const std::optional<CopyPlan> plan = image.isNull() ? std::nullopt : planner(image.size());
            if (plan && !plan->scaled.isEmpty() && plan->scaled != image.size()
                && std::find(plans.begin(), plans.end(), *plan) == plans.end())
                plans.push_back(*plan);
        }
        Done done{Decoded{std::move(image), {}}, std::move(reason)};
        if (plans.empty())
            return QtFuture::makeReadyFuture(std::move(done));
        return submit<Done>(kCopyPriority, [makeCopies, done = std::move(done), plans = std::move(plans)]() mutable {
            return makeCopies(std::move(done), plans);
        });
    };
    const int priority = urgency == Urgency::inView ? kInViewPriority : kNormalPriority;
    QFuture<Done> work = submit<QFuture<Done>>(priority, std::move(decodeJob)).unwrap();
    Done done = co_await work;
    const QImage &image = done.decoded.image;
    const QString &reason = done.reason;
    if (image.isNull())
        AppLogger::warn(QStringLiteral("image"),
                        QStringLiteral("decode_failed path=%1 err=%2").arg(source.location(), reason));
    co_return std::move(done.decoded);
}

QCoro::Task<QImage> ImageLoader::scaled(QImage image, QSize size, QRect keep)
{
    if (image.isNull() || size.isEmpty())
        co_return QImage();
    QFuture<QImage> work = submit<QImage>(kCopyPriority, [image = std::move(image), size, keep]() mutable {
        return scaledCopy(std::move(image), CopyPlan{size, keep});
    });
    co_return co_await work;
}

QCoro::Task<std::optional<QByteArray>> ImageLoader::fetch(QString url, QString *error)
{
    const QUrl address(url);
    if (!isWebScheme(address)) {
        *error = QStringLiteral("scheme_refused");
        co_return std::nullopt;
    }
    if (!_network)
        _network = ProcessNetwork::create();
    QNetworkRequest request(address);
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect must not lead away from http(s) either.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = _network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxDownloadBytes || total > kMaxDownloadBytes)
            reply->abort();
    });
    co_await reply;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        *error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                           : QStringLiteral("status %1").arg(status);
        co_return std::nullopt;
    }
    co_return reply->readAll();
}
