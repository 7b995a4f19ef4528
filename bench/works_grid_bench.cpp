// The works grid with 500 works of photo-like 1000×1600 covers in a 1440×900 window at 5 columns:
// how soon the first screenful is drawn against decoding the same covers directly, how long the
// frames take while scrolling to the end, how much memory the screen takes, and that the image
// cache keeps none of its thumbnails once it is closed.
#include "bench_loop.h"
#include "bench_navigator.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "commons/ui/navigator.h"
#include "features/works/art_work.h"
#include "features/works/artwork_grid_cover.h"
#include "features/works/artwork_work_card.h"
#include "features/works/artwork_works_grid.h"
#include "widgets/image_view.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

// The works browser's own steps, run directly.
class ArtWorkTestPeer
{
public:
    static int gridThumbDecodeMaxSide(const ArtWork &screen) { return screen._gridThumbDecodeMaxSide(); }
};

namespace {

using bench::rssMiB;
using bench::spinFor;
using bench::spinUntil;

constexpr int kWorks = 500;
constexpr int kColumns = 5;
// Openings after the first, each timed against a floor taken just before it.
constexpr int kOpenings = 15;

// A portrait photo stand-in: colour fields, a few soft shapes and grain, about 100 KB per
// megapixel as JPEG.
QByteArray photoCover(quint32 seed)
{
    QImage image(1000, 1600, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const int r0 = random.bounded(150), g0 = random.bounded(150), b0 = random.bounded(150);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = random.bounded(-12, 13);
            line[x] = qRgb(qBound(0, r0 + x / 12 + grain, 255), qBound(0, g0 + y / 16 + grain, 255),
                           qBound(0, b0 + (x + y) / 24 + grain, 255));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 120, 200, 90));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(random.bounded(1000), random.bounded(1600)), random.bounded(60, 300), random.bounded(60, 300));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

void writeCatalogue(const QString &shop)
{
    QList<QByteArray> covers;
    for (quint32 seed = 1; seed <= 8; ++seed)
        covers << photoCover(seed);
    QStringList ids;
    std::string works = "[";
    for (int id = 1; id <= kWorks; ++id) {
        const QString folder = shop + QStringLiteral("/imagedatas/%1").arg(id);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/1000_%1_tall.jpg").arg(id));
        file.open(QIODevice::WriteOnly);
        file.write(covers[id % covers.size()]);
        ids << QString::number(id);
        works += (id > 1 ? "," : "") + QStringLiteral(R"({"id":"%1","title":"作品 %1","name":"%1_cover.jpg","nameF":"","nameH":"","nameS":"%1_tall.jpg"})")
                                           .arg(id)
                                           .toStdString();
    }
    works += "]";
    QFile worksFile(shop + QStringLiteral("/-6images.dat"));
    worksFile.open(QIODevice::WriteOnly);
    worksFile.write(QByteArray::fromStdString(works));
    QFile tree(shop + QStringLiteral("/-5images.dat"));
    tree.open(QIODevice::WriteOnly);
    tree.write(QStringLiteral(R"([{"id":4,"name":"婚纱","child":[{"id":41,"name":"全部","workids":"%1","child":[]}]}])")
                   .arg(ids.join(','))
                   .toUtf8());
}

QList<ArtworkWorkCard *> visibleCards(ArtWork *screen)
{
    QList<ArtworkWorkCard *> cards;
    const QRect view = screen->grid()->viewport()->rect();
    for (QWidget *widget : screen->grid()->builtCards()) {
        auto *card = qobject_cast<ArtworkWorkCard *>(widget);
        if (card && card->geometry().intersects(view))
            cards << card;
    }
    return cards;
}

bool allDrawn(const QList<ArtworkWorkCard *> &cards)
{
    return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), [](ArtworkWorkCard *card) {
        return card->cover()->imageView()->state() == ImageView::State::ready;
    });
}

// Home as far as the works screen cares: a screen that draws Chinese and Latin text in the
// application's style.
QWidget *homeStandIn()
{
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    column->addWidget(new QLabel(QStringLiteral("首页 作品展示 Works")));
    column->addWidget(new QPushButton(QStringLiteral("客资列表")));
    column->addStretch();
    return home;
}

// The window the screens live in, telling after each of its own paints: the first screenful is
// drawn at the end of the first paint that finds every cover in view ready.
class PaintWatchWindow : public QWidget
{
public:
    std::function<void()> onPainted;

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::UpdateRequest && onPainted)
            onPainted();
        return handled;
    }
};

// The floor: the same files decoded to the same side with QImageReader on as many threads as
// the image layer uses.
double decodeFloorMs(const QStringList &paths, int side)
{
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 4));
    QElapsedTimer timer;
    timer.start();
    QFuture<void> all = QtConcurrent::map(&pool, paths, [side](const QString &path) {
        QImageReader reader(path);
        const QSize size = reader.size();
        reader.setScaledSize(ImageLoader::fittedSize(size, QSize(side, side)));
        reader.read();
    });
    all.waitForFinished();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/works-grid-bench-XXXXXX"));
    qputenv("HOME", home.path().toUtf8());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(name);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova-bench"));
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    const QString shop = QCoro::waitFor(resolveShopDataDirectory());
    writeCatalogue(shop);
    ImageCache::instance().setMaximumSizeBytes(335544320);
    ImageCache::instance().setMaximumSize(220);

    PaintWatchWindow window;
    Navigator *navigator = bench::fillWithNavigator(window, QSize(1440, 900));
    Navigator::setGlobal(navigator);
    navigator->push(QStringLiteral("home"), homeStandIn());
    window.show();
    QCoreApplication::processEvents();
    // In the program Home has long been drawn when a works screen opens: fonts, style and text
    // layout are warm. Drawing the stand-in once gives the timed span the same start.
    QImage warm(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&warm);

    const double rssBefore = rssMiB();
    // The first screenful of a works screen opened afresh, timed over several openings: on a
    // shared machine one opening moves by half with what else runs. Before each opening but the
    // first, the floor decodes the same covers, so that each opening is compared with a floor
    // taken under the same load; the middle of those ratios is the figure. Each screen but the
    // last is closed again and its covers leave the image cache with it, so every opening
    // decodes them.
    QPointer<ArtWork> screen;
    QStringList firstPaths;
    int side = 0;
    double firstOpeningMs = 0;
    QList<double> firstTimes, floorTimes, ratios, renderTimes;
    QImage &frame = warm;
    for (int round = 0; round <= kOpenings; ++round) {
        double floorMs = 0;
        if (screen) {
            navigator->pushReplacement(QStringLiteral("home"), homeStandIn());
            spinUntil([&] { return screen.isNull(); }, 10000);
            spinFor(1500);
            ImageCache::instance().clear();
            floorMs = decodeFloorMs(firstPaths, side);
            // The floor's threads end before the opening starts, as the program's are long idle.
            spinFor(300);
        }
        QElapsedTimer firstScreen;
        double drawnMs = 0;
        window.onPainted = [&] {
            if (drawnMs == 0 && screen && screen->gridItems().size() >= std::size_t(kWorks) && allDrawn(visibleCards(screen)))
                drawnMs = double(firstScreen.nsecsElapsed()) / 1e6;
        };
        firstScreen.start();
        screen = new ArtWork(4);
        navigator->pushReplacement(QStringLiteral("artWork"), screen);
        if (!spinUntil([&] { return drawnMs > 0; }, 120000)) {
            std::printf("the first screenful was not drawn within two minutes\n");
            return 1;
        }
        window.onPainted = {};
        // What a full repaint of the window costs beside it (the program repaints only what changed).
        // The bench draws into the image Home was drawn into, not a fresh one that faults its pages in.
        QElapsedTimer render;
        render.start();
        window.render(&frame);
        renderTimes << double(render.nsecsElapsed()) / 1e6;
        if (round == 0) {
            firstOpeningMs = drawnMs;
            side = ArtWorkTestPeer::gridThumbDecodeMaxSide(*screen);
            for (ArtworkWorkCard *card : visibleCards(screen))
                firstPaths << card->coverSource()->location();
            continue;
        }
        firstTimes << drawnMs;
        floorTimes << floorMs;
        ratios << drawnMs / floorMs;
    }
    const double firstMs = bench::median(firstTimes);
    const double floorMs = bench::median(floorTimes);

    // Scroll to the end at 2400 px/s in 60 Hz frames: each frame moves 40 px, lets the loop run
    // and draws the window.
    const int uiDecodesBefore = ImageLoader::instance().uiThreadDecodeCount();
    QSet<QString> keys;
    QList<double> frames;
    double peakRss = rssMiB();
    ArtworkWorksGrid *grid = screen->grid();
    for (int offset = 0; offset <= grid->maxOffset(); offset += 40) {
        QElapsedTimer timer;
        timer.start();
        grid->jumpTo(offset);
        window.render(&frame);
        frames << double(timer.nsecsElapsed()) / 1e6;
        for (QWidget *widget : grid->builtCards()) {
            if (auto *card = qobject_cast<ArtworkWorkCard *>(widget); card && card->coverSource())
                keys.insert(card->coverSource()->key());
        }
        // Sixty frames a second: whatever is left of the 16.7 ms is the loop's own.
        spinFor(int(std::max<qint64>(1, 16 - timer.elapsed())));
        peakRss = std::max(peakRss, rssMiB());
    }
    const int uiDecodes = ImageLoader::instance().uiThreadDecodeCount() - uiDecodesBefore;
    std::sort(frames.begin(), frames.end());
    const double worst = frames.isEmpty() ? 0 : frames.last();
    const double p99 = frames.isEmpty() ? 0 : frames[std::min<qsizetype>(frames.size() - 1, qsizetype(frames.size() * 0.99))];
    int over16 = 0;
    for (double f : frames)
        over16 += f >= 16.0;

    // Close the screen and let its last decodes end.
    navigator->pushReplacement(QStringLiteral("home"), new QWidget);
    spinUntil([&] { return screen.isNull(); }, 10000);
    spinFor(2000);
    int left = 0;
    for (const QString &key : keys)
        left += ImageCache::instance().contains(key);

    const double allowanceMiB = 180.0 * side * side * 4 / (1024.0 * 1024.0) + 100.0;
    std::printf("works %d, window 1440x900, %d columns, decode side %d px\n", kWorks, kColumns, side);
    std::printf("first screenful drawn by the window's own paint (%lld covers): first opening %.1f ms; "
                "median of the next %d %.1f ms (%s)\n",
                qlonglong(firstPaths.size()), firstOpeningMs, kOpenings, firstMs, bench::range(firstTimes).c_str());
    std::printf("a full render of the window after it, median: %.1f ms\n", bench::median(renderTimes));
    std::printf("floor (QImageReader, same covers) before each of those openings, median: %.1f ms (%s)\n", floorMs,
                bench::range(floorTimes).c_str());
    std::printf("first screenful / floor, median of the %d pairs: %.2f (%s; target <= 1.5)\n", kOpenings,
                bench::median(ratios), bench::range(ratios).c_str());
    std::printf("scroll to the end: %lld frames, worst %.1f ms, p99 %.1f ms, %d at or over 16 ms (target 0)\n",
                qlonglong(frames.size()), worst, p99, over16);
    std::printf("decodes on the UI thread while scrolling: %d (target 0)\n", uiDecodes);
    std::printf("RSS growth: %.1f MiB (allowance %.1f MiB)\n", peakRss - rssBefore, allowanceMiB);
    std::printf("thumbnails left in the image cache after closing: %d of %lld (target 0)\n", left, qlonglong(keys.size()));
    bench::measure("works_first_screenful", bench::median(ratios), 1.5);
    bench::measureWorst("works_scroll_frame", worst, 16);
    bench::measureRss("works_rss_growth", peakRss - rssBefore, allowanceMiB);
    return 0;
}
