// The film page at 1920 x 1080 with 400 films in four stores ("-4images.dat" over 65,536
// characters, so it is decoded off the UI thread) and photo-like 1000 x 667 covers:
//  - first screenful: from opening the page until every cover of the visible rows shows, against
//    the floor of decoding those covers (within 1600 x 1600) with QImageReader on as many threads
//    as the image layer uses;
//  - scrolling to the end and switching tabs: the longest frame, and decodes on the UI thread;
//  - after closing: covers of the page left in the image cache.
//
//   media_pages_bench [runs=3]
#include "bench_images.h"
#include "bench_loop.h"
#include "bench_navigator.h"
#include "ui_stall_watch.h"

#include "commons/json_util.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "commons/ui/navigator.h"
#include "features/media/film_video.h"
#include "features/media/media_cover_tile.h"
#include "features/media/media_grid.h"
#include "commons/ui/screen_targets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// Each of the 4 stores gets 400 / 4 = 100 films, and film ids run on across stores: store 2's
// first film is (2 - 1) * 100 + 1 = 101.
constexpr int kFilms = 400;
constexpr int kStores = 4;

// coverPaths[i] is film i + 1's cover. main takes the first n entries as the covers of the n
// visible tiles, so the floor decodes the same files only while the page shows films from the
// first one in order.
struct Shop
{
    QString dir;
    QStringList coverPaths; // by film, film 1 first
};

// Writes each film's cover into its own "imagedatas/-4_<id>" folder and the store list as
// "-4images.dat". It prints whether that text reaches 65,536 UTF-16 code units, since the film
// page decodes the file off the UI thread only above that size.
Shop makeShop()
{
    Shop shop;
    shop.dir = QCoro::waitFor(resolveShopDataDirectory());
    QList<QByteArray> covers;
    // Twelve distinct photos with seeds 7 to 18, so neighbouring tiles do not all show one image.
    for (quint32 i = 0; i < 12; ++i)
        covers << BenchImages::photoJpeg(1000, false, 7 + i);
    Json stores = Json::array();
    for (int s = 1; s <= kStores; ++s) {
        Json films = Json::array();
        for (int f = 1; f <= kFilms / kStores; ++f) {
            const int id = (s - 1) * (kFilms / kStores) + f;
            const QString folder = shop.dir + QStringLiteral("/imagedatas/-4_%1").arg(id);
            QDir().mkpath(folder);
            const QString path = folder + QStringLiteral("/1000_cover.jpg");
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // Cover picked by id % 12: film 13 gets covers[1], the same photo as film 1.
            file.write(covers[id % covers.size()]);
            shop.coverPaths << path;
            films.push_back(Json{{"id", std::to_string(id)},
                                 {"title", "门店" + std::to_string(s) + " 的微电影 第" + std::to_string(f) + " 部"},
                                 {"url1000", "1000_cover.jpg"},
                                 {"boVideo", "film.mp4"},
                                 {"videotitle", "门店" + std::to_string(s) + " 的微电影 第" + std::to_string(f) + " 部 正片"},
                                 {"videourl", "https://example.invalid/media/film/" + std::to_string(id) + "/film.mp4"}});
        }
        stores.push_back(Json{{"storeid", std::to_string(s)}, {"storename", "门店" + std::to_string(s)}, {"mvs", films}});
    }
    // The size is counted on the QString, in UTF-16 code units, not in the UTF-8 bytes written
    // below.
    const QString text = dumpJson(stores);
    QFile data(shop.dir + QStringLiteral("/-4images.dat"));
    data.open(QIODevice::WriteOnly);
    data.write(text.toUtf8());
    std::printf("data file: %lld UTF-16 code units (%s the off-thread threshold)\n", qint64(text.size()),
                text.size() >= 65536 ? "over" : "UNDER");
    return shop;
}

// Decodes the files as the image layer must at least: QImageReader within 1600 x 1600 on the
// same number of threads.
double floorSeconds(const QStringList &paths)
{
    // A pool of its own, sized to the image loader's thread count, so the floor decodes with the
    // same parallelism. The clock runs until the last decode finishes.
    QThreadPool pool;
    pool.setMaxThreadCount(ImageLoader::instance().threadCount());
    QElapsedTimer timer;
    timer.start();
    QList<QFuture<QImage>> decodes;
    for (const QString &path : paths) {
        decodes << QtConcurrent::run(&pool, [path] {
            QImageReader reader(path);
            const QSize size = reader.size();
            const QSize fitted = ImageLoader::fittedSize(size, QSize(1600, 1600));
            // A scaled size is set only when fitting changes the size, so a cover already inside
            // the box is decoded at full size.
            if (fitted != size)
                reader.setScaledSize(fitted);
            return reader.read();
        });
    }
    for (QFuture<QImage> &decode : decodes)
        decode.waitForFinished();
    return double(timer.nsecsElapsed()) / 1e9;
}

// A tile counts as visible if any part of it overlaps the viewport, so a half-shown row at the
// bottom is included.
std::vector<MediaCoverTile *> visibleTiles(FilmVideo *page)
{
    std::vector<MediaCoverTile *> tiles;
    const QRect view = page->grid()->viewport()->rect();
    for (MediaCoverTile *tile : page->grid()->builtTiles())
        if (view.intersects(tile->geometry()))
            tiles.push_back(tile);
    return tiles;
}

// std::all_of holds on an empty list, which is why the first-screenful wait also requires at least
// one visible tile.
bool allCovered(const std::vector<MediaCoverTile *> &tiles)
{
    return std::all_of(tiles.begin(), tiles.end(), [](MediaCoverTile *t) { return t->hasCover(); });
}

// Emptied before each run, so every run decodes its covers from disk instead of finding them
// cached.
void clearCache() { ImageCache::instance().clear(); }

// Runs the event loop until done() holds; gives up (and says so) after a minute.
void spin(const char *what, const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    // done() is asked again after the loop to tell a met condition from the minute running out.
    UiStallWatch::spin([&] { return done() || timer.elapsed() > 60000; });
    if (!done())
        std::printf("gave up waiting for %s\n", what);
}

// Paints the window now and lets queued work run: one frame. Its length in ms.
double frame(QWidget &window, const std::function<void()> &change)
{
    // The frame includes the change itself, a synchronous repaint and one pass of queued events,
    // so work the change posts counts in the frame.
    QElapsedTimer timer;
    timer.start();
    change();
    window.repaint();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // HOME and the XDG folders point into a temporary directory before QApplication starts, so
    // settings and documents land there. The directory is removed when home goes out of scope.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    const int runs = bench::argOr(argc, argv, 1, 3);
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    const Shop shop = makeShop();

    QWidget window;
    Navigator *navigator = bench::fillWithNavigator(window, QSize(1920, 1080));
    window.show();

    // Each figure is the best of the runs, taken separately. visible keeps the last run's count.
    double bestPage = 1e9, bestFloor = 1e9;
    int visible = 0;
    for (int run = 0; run < runs; ++run) {
        clearCache();
        // Deferred deletes are flushed until only the blank route remains, so the previous page is
        // gone before the clock starts.
        navigator->pushAndRemoveAll(QStringLiteral("blank"), new QWidget);
        spin("the blank page", [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return navigator->routes().size() == 1;
        });
        QElapsedTimer timer;
        timer.start();
        navigator->pushAndRemoveAll(QStringLiteral("filmVideo"), ScreenTargets::filmVideo().build());
        auto *page = qobject_cast<FilmVideo *>(navigator->currentRoute()->widget());
        spin("the first screenful", [&] { return page->isLoaded() && !visibleTiles(page).empty() && allCovered(visibleTiles(page)); });
        const double pageSeconds = double(timer.nsecsElapsed()) / 1e9;
        visible = int(visibleTiles(page).size());
        // The floor decodes the first visible-count cover files, one per visible tile.
        QStringList paths;
        for (int i = 0; i < visible; ++i)
            paths << shop.coverPaths[i];
        const double floor = floorSeconds(paths);
        bestPage = std::min(bestPage, pageSeconds);
        bestFloor = std::min(bestFloor, floor);
    }
    std::printf("first screenful (%d covers): page %.1f ms, floor %.1f ms, ratio %.2f (target <= 1.5)\n", visible,
                bestPage * 1e3, bestFloor * 1e3, bestPage / bestFloor);

    // The film page from the last run is still the current route.
    auto *page = qobject_cast<FilmVideo *>(navigator->currentRoute()->widget());
    // Only the UI-thread decodes made from here on are reported, as a difference from this count.
    const int uiDecodesBefore = ImageLoader::instance().uiThreadDecodeCount();
    double longest = 0;
    int frames = 0;
    {
        UiStallWatch stalls;
        QScrollBar *bar = page->grid()->verticalScrollBar();
        // A fling: 60 px a frame to the end, then let the last covers arrive.
        while (bar->value() < bar->maximum()) {
            const double ms = frame(window, [&] { bar->setValue(bar->value() + 60); });
            if (qEnvironmentVariableIsSet("MEDIA_BENCH_VERBOSE") && ms > 16)
                std::printf("  slow frame at offset %d: %.1f ms\n", bar->value(), ms);
            longest = std::max(longest, ms);
            ++frames;
        }
        // Kept before the tab frames raise longest, to report scrolling alone.
        const double longestScroll = longest;
        for (QPushButton *tab : page->tabBar()->buttons()) {
            QElapsedTimer click;
            double clickMs = 0;
            // clickMs isolates the click's own share of the frame.
            const double ms = frame(window, [&] {
                click.start();
                tab->click();
                clickMs = double(click.nsecsElapsed()) / 1e6;
            });
            if (qEnvironmentVariableIsSet("MEDIA_BENCH_VERBOSE"))
                std::printf("  tab frame %.1f ms, of which the tap %.1f ms\n", ms, clickMs);
            longest = std::max(longest, ms);
            ++frames;
            // Twenty empty frames after each tab switch let the new tab's covers load. They raise
            // longest but are not added to frames.
            for (int i = 0; i < 20; ++i)
                longest = std::max(longest, frame(window, [] {}));
        }
        spin("the last covers", [&] { return allCovered(visibleTiles(page)); });
        std::printf("scrolling to the end and switching tabs: %d frames, longest frame %.1f ms (scrolling %.1f ms), "
                    "longest UI stall %.1f ms (target < 16), decodes on the UI thread %d\n",
                    frames, longest, longestScroll, stalls.longestMs(),
                    ImageLoader::instance().uiThreadDecodeCount() - uiDecodesBefore);
    }

    // The QPointer turns null once the page is deleted. The page's covers are read before closing,
    // since the page cannot be asked afterwards.
    QPointer<FilmVideo> closing(page);
    const QList<ImageSource> covers = page->trackedImages();
    navigator->pushAndRemoveAll(QStringLiteral("blank"), new QWidget);
    spin("the page to close", [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    });
    QElapsedTimer settle;
    settle.start();
    // One more second of event loop gives eviction work queued by the close time to run.
    UiStallWatch::spin([&] { return settle.elapsed() > 1000; });
    int left = 0;
    for (const ImageSource &cover : covers)
        left += ImageCache::instance().contains(cover.key()) ? 1 : 0;
    std::printf("after closing: %d of the page's %lld covers left in the image cache (target 0)\n", left,
                qint64(covers.size()));
    return 0;
}
