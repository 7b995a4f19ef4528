// The photo viewer's image tiers on photo-like 2250 x 1500 JPEGs with a 1920 x 1080 window:
//  - floor: QImageReader decoding each file scaled to the window on one thread;
//  - a first-visit screen-sized pre-load as the viewer makes it (sRGB check through the host's
//    handler, then the decode into the image cache), goal <= 1.3 x the floor;
//  - a pre-loaded photo served from the cache, goal under 1 ms;
//  - the full-quality decode, goal <= 1.2 x QImageReader decoding that file alone;
//  - a real viewer stepped through a work of many photos, goal: RSS grows by less than the
//    viewer's cache limit (280 MiB) plus 100 MiB.
//
//   viewer_tiers_bench [count=200] [steps=1000]
#include "bench_loop.h"
#include "bench_images.h"
#include "channel_handler_registration.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "features/viewer/pic_look.h"
#include "features/viewer/pic_look_image_tiers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <unistd.h>

// The viewer's own steps, run directly.
class PicLookTestPeer
{
public:
    // Steps the viewer by one photo through its private step, so the step loop in main can drive
    // it directly and then wait for the index and the neighbour's pre-load.
    static void nextImage(PicLook &viewer) { viewer._nextImage(); }
};

namespace {

using bench::rssMiB;

// Serves both as the decode cap of every tier and as the viewer's window size, so all tiers aim at
// the same target.
constexpr QSize kCap{1920, 1080};

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Goes through the photos one at a time, awaiting the sRGB check of a file before starting its
// precache, so each photo's time covers both in series. Returns how many precache calls reported
// success, which is printed beside the ratio.
QCoro::Task<int> preloadAll(QStringList paths)
{
    int ok = 0;
    for (const QString &path : paths) {
        QCoro::Task<bool> checking = ImageSrgbNormalizer::ensureNormalized(path);
        co_await std::move(checking);
        QCoro::Task<bool> loading = ImageLoader::instance().precache(PicLookImageTiers::bigImageProvider(path, 1.0, kCap));
        ok += (co_await std::move(loading)) ? 1 : 0;
    }
    co_return ok;
}

// Loads the same source the given number of times and returns the total nanoseconds, or -1 at the
// first null image. The caller divides by the count for a per-hit figure.
QCoro::Task<qint64> loadCachedMany(ImageSource source, int times)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < times; ++i) {
        QCoro::Task<QImage> loading = ImageLoader::instance().load(source);
        const QImage image = co_await std::move(loading);
        if (image.isNull())
            co_return -1;
    }
    co_return timer.nsecsElapsed();
}

// Evicts each original right after loading it, so every path is decoded rather than served from
// the cache. The timed span includes the evictions, and the decoded images are not checked.
QCoro::Task<qint64> loadFull(QStringList paths)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        QCoro::Task<QImage> loading = ImageLoader::instance().load(PicLookImageTiers::originalImageProvider(path, 1.0));
        co_await std::move(loading);
        ImageLoader::instance().evict(PicLookImageTiers::originalImageProvider(path, 1.0));
    }
    co_return timer.nsecsElapsed();
}

// Pumps the event loop until done returns true, or returns false once more than timeoutMs (one
// minute by default) has passed. Each pass processes events for at most 20 ms, so the timeout is
// rechecked at least that often.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QTemporaryDir home;
    bench::useHomeFolder(home.path());
    QApplication app(argc, argv);
    const int count = bench::argOr(argc, argv, 1, 200);
    const int steps = bench::argOr(argc, argv, 2, 1000);
    // Registers the host's recorder and sRGB handlers before any image work, because the
    // pre-load's sRGB check goes through the host's handler.
    registerChannelHandlers(ChannelRegistry::instance(), ownChannelPlugins());
    // Uses the viewer's open-screen cache limits, so the pre-load, cache-hit and step tiers all
    // run under the budget the viewer itself sets.
    ImageCache::instance().setMaximumSizeBytes(PicLookImageTiers::kCacheBytesWhileOpen);
    ImageCache::instance().setMaximumSize(PicLookImageTiers::kCacheCountWhileOpen);

    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    const QString shop = QCoro::waitFor(resolveShopDataDirectory());
    // Folder 1 matches the work id "1" written into the details file and passed to the viewer
    // below.
    const QString folder = shop + QStringLiteral("/imagedatas/1");
    QDir().mkpath(folder);
    QList<QByteArray> distinct;
    for (quint32 seed = 1; seed <= 10; ++seed)
        distinct << BenchImages::photoJpeg(2250, false, seed);
    // Every photo is its own file; ten pictures shared by hard links keep the disk use small.
    const int total = std::max(count, steps);
    // Writes the first ten files and hard-links each later one to files[i % 10]; for example, p23
    // links to p3. A failed link ends the run with exit code 2.
    QStringList files;
    for (int i = 0; i < total; ++i) {
        const QString path = QStringLiteral("%1/2250_p%2.jpg").arg(folder).arg(i);
        if (i < int(distinct.size())) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(distinct[i]);
        } else if (::link(QFile::encodeName(files[i % distinct.size()]).constData(), QFile::encodeName(path).constData()) != 0) {
            std::printf("cannot link %s\n", qPrintable(path));
            return 2;
        }
        files << path;
    }
    // Only the first count files are used by the floor, the pre-load and the cache tier; the step
    // tier names all steps photos through the details file.
    const QStringList visited = files.mid(0, count);
    std::printf("%d photo-like JPEGs of 2250 x 1500 px (about %.0f KB each), decode cap %d x %d\n", count,
                distinct.first().size() / 1024.0, kCap.width(), kCap.height());

    // Floor: QImageReader on one thread, scaled to the cap while reading.
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : visited) {
        QImageReader reader(path);
        reader.setScaledSize(ImageLoader::fittedSize(reader.size(), kCap));
        if (reader.read().isNull())
            return 2;
    }
    const double floorMs = 1000 * seconds(timer) / count;

    timer.start();
    // QCoro::waitFor runs the event loop until the coroutine ends, so the loader's asynchronous
    // work is inside the timed span.
    const int preloaded = QCoro::waitFor(preloadAll(visited));
    const double preloadMs = 1000 * seconds(timer) / count;
    std::printf("floor, QImageReader scaled to the cap:      %7.2f ms per photo\n", floorMs);
    std::printf("first-visit pre-load with the sRGB check:   %7.2f ms per photo  ratio %.2f (goal <= 1.30)  %d ok\n",
                preloadMs, preloadMs / floorMs, preloaded);
    bench::measure("viewer_preload", preloadMs / floorMs, 1.3);

    // Picks the last visited photo, the most recent one pre-loaded.
    const ImageSource cached = PicLookImageTiers::bigImageProvider(visited.last(), 1.0, kCap);
    const int hits = 2000;
    const qint64 hitNs = QCoro::waitFor(loadCachedMany(cached, hits));
    std::printf("pre-loaded photo served from the cache:     %7.4f ms per photo  (goal < 1 ms)\n", hitNs / 1e6 / hits);

    // Uses the first 20 files, that is the ten written files and ten links to them; QImageReader
    // reads them at full size to give the floor for this tier.
    const QStringList fullFiles = files.mid(0, 20);
    timer.start();
    for (const QString &path : fullFiles) {
        QImageReader reader(path);
        reader.read();
    }
    const double aloneMs = 1000 * seconds(timer) / fullFiles.size();
    // Converts the loader's nanoseconds to milliseconds per photo.
    const double fullMs = QCoro::waitFor(loadFull(fullFiles)) / 1e6 / fullFiles.size();
    std::printf("floor, QImageReader decoding the whole file: %7.2f ms per photo\n", aloneMs);
    std::printf("full-quality decode through the viewer:     %7.2f ms per photo  ratio %.2f (goal <= 1.20)\n", fullMs,
                fullMs / aloneMs);
    bench::measure("viewer_full_quality_decode", fullMs / aloneMs, 1.2);

    // A real viewer stepped through a work of `steps` photos.
    ImageCache::instance().clear();
    // Builds one entry per step, named p0.jpg onward with the 2250 x 1500 size. For steps = 2 this
    // gives [{"name":"p0.jpg",...},{"name":"p1.jpg",...}].
    std::string details = "[";
    for (int i = 0; i < steps; ++i)
        details += (i ? "," : "") + std::string("{\"name\":\"p") + std::to_string(i) + ".jpg\",\"width\":2250,\"height\":1500}";
    details += "]";
    QFile data(shop + QStringLiteral("/-6imagesDetails.dat"));
    data.open(QIODevice::WriteOnly);
    // Wraps the entries in a one-work array whose id is "1".
    data.write(QByteArray::fromStdString("[{\"id\":\"1\",\"isvideoworks\":\"1\",\"details\":" + details + "}]"));
    data.close();
    // Takes the baseline after the cache is cleared and before the viewer is built.
    const double rssBefore = rssMiB();
    double rssPeak = rssBefore;
    {
        PicLook viewer(QStringLiteral("1"), QStringLiteral("-6imagesDetails.dat"));
        viewer.resize(kCap);
        viewer.show();
        // The viewer must have started and be showing photo 0 before the first step.
        if (!waitFor([&] { return viewer.started() && viewer.currentIndex() == 0; }))
            return 2;
        int neighbour = -1;
        QObject::connect(&viewer, &PicLook::precached, [&](int index) { neighbour = index; });
        timer.start();
        // Starts at 1, so steps - 1 steps are made. Step i waits for the viewer to show photo i
        // and for photo (i + 1) % steps to be pre-loaded; with steps = 1000, step 999 expects
        // photo 0, the wrap back to the first photo.
        for (int i = 1; i < steps; ++i) {
            neighbour = -1;
            PicLookTestPeer::nextImage(viewer);
            const int expected = (i + 1) % steps;
            if (!waitFor([&] { return viewer.currentIndex() == i && neighbour == expected; })) {
                std::printf("step %d did not finish\n", i);
                return 2;
            }
            // Samples RSS after every step, so the peak rather than only the final value is
            // compared.
            rssPeak = std::max(rssPeak, rssMiB());
        }
        // The max guards steps = 1, which makes no steps.
        const double stepMs = 1000 * seconds(timer) / std::max(1, steps - 1);
        std::printf("%d steps through the window of three:      %7.2f ms per step, cache %.0f MiB in %d images\n", steps - 1,
                    stepMs, ImageCache::instance().currentSizeBytes() / 1048576.0, ImageCache::instance().currentSize());
    }
    // The growth is compared with 280 + 100 MiB in the printout only and is not passed to
    // bench::measure.
    const double growth = rssPeak - rssBefore;
    std::printf("RSS %.0f MiB before, peak %.0f MiB: growth %.0f MiB (goal < %.0f MiB)\n", rssBefore, rssPeak, growth,
                280.0 + 100.0);
    return 0;
}
