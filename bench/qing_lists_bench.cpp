// The local list screens in a 1440×900 window: QingDan with 200 lists over a works index of 3,000
// works, loaded and shown, against reading and decoding the two files alone in the same run; and
// the frames of scrolling QingDetail with 500 works to the end.
#include "bench_loop.h"
#include "bench_navigator.h"
#include "commons/json_util.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "commons/ui/navigator.h"
#include "features/works/artwork_works_grid.h"
#include "features/lists/local_list_store.h"
#include "features/lists/qing_dan.h"
#include "features/lists/qing_list_data.h"
#include "features/lists/qing_detail.h"
#include "features/lists/qing_list_grid.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

// Loads the local lists at once.
class QingDanTestPeer
{
public:
    // Hands back the screen's own first-load task, so the bench can await one complete load of an
    // already open screen with QCoro::waitFor instead of polling loadsDone.
    static QCoro::Task<> getDataFirst(QingDan &screen) { return screen._getDataFirst(); }
};

namespace {

using bench::spinFor;
using bench::spinUntil;

// Ids of the works index run from 1 to kWorks, and every list detail is taken modulo kWorks, so
// each id a list names exists in the index.
constexpr int kWorks = 3000;
constexpr int kLists = 200;
constexpr int kDetailWorks = 500;
// Each timed measure is repeated kRounds times and the median is printed, so one slow round does
// not set the result.
constexpr int kRounds = 7;

// Makes a 1000 x 1600 JPEG whose background hue, ellipse hue and ellipse position follow the seed;
// for seed 3 that is a background hue of 111, an ellipse hue of 273 and a centre at x 303.
QByteArray cover(int seed)
{
    QImage image(1000, 1600, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 120, 180));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv(seed * 91 % 360, 160, 220));
    painter.drawEllipse(QPoint(300 + seed % 400, 600), 250, 400);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Cover paths sit in per-work subfolders of imagedatas that do not exist yet, so the parent
    // folder is created before the file is opened.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Writes the two files the lists screens read, the works index and the lists, plus a cover file
// for each work those screens show.
void writeShop(const QString &shop)
{
    Json works = Json::array();
    for (int id = 1; id <= kWorks; ++id) {
        const std::string n = std::to_string(id);
        // Each record carries "nameS", the field the item build below is asked to read.
        works.push_back(Json{{"id", n}, {"title", "作品 " + n}, {"url", ""}, {"name", n + "_c.jpg"},
                             {"nameF", ""}, {"nameH", ""}, {"nameS", n + "_s.jpg"}, {"type", 4},
                             {"detail", "一段说明文字，让记录接近真实的大小。"}});
    }
    writeFile(shop + "/-6images.dat", dumpJson(works).toUtf8());
    QList<QByteArray> covers;
    // Only eight covers are encoded and reused by index modulo 8, which keeps setup short.
    for (int i = 0; i < 8; ++i)
        covers << cover(i);
    Json lists = Json::array();
    for (int l = 0; l < kLists; ++l) {
        Json details = Json::array();
        for (int k = 0; k < 12; ++k)
            details.push_back(std::to_string(1 + (l * 13 + k * 7) % kWorks));
        const std::string first = details[0].get<std::string>();
        // Only each list's first work gets a cover, at imagedatas/<id>/1000_<id>_s.jpg.
        writeFile(shop + QStringLiteral("/imagedatas/%1/1000_%1_s.jpg").arg(QString::fromStdString(first)), covers[l % 8]);
        // The id is a fixed base plus l, so all 200 list ids are distinct.
        lists.push_back(Json{{"id", std::to_string(1700000000000LL + l)}, {"name", "清单 " + std::to_string(l)},
                             {"collectId", ""}, {"details", details}});
    }
    // The list the details screen shows: 500 works, each with its cover.
    Json big = Json::array();
    for (int id = 1; id <= kDetailWorks; ++id) {
        big.push_back(std::to_string(id));
        writeFile(shop + QStringLiteral("/imagedatas/%1/1000_%1_s.jpg").arg(id), covers[id % 8]);
    }
    // The big list is appended after the 200 ordinary ones under the id "big", which the details
    // screen is opened with.
    lists.push_back(Json{{"id", "big"}, {"name", "大清单"}, {"collectId", ""}, {"details", big}});
    writeFile(shop + "/-collect.dat", dumpJson(lists).toUtf8());
}

// The floor: both files read and decoded, nothing else.
double floorMs(const QString &shop)
{
    QElapsedTimer timer;
    timer.start();
    // Each file is opened, read and parsed inside the timer, so the floor covers disk reads as
    // well as decoding.
    for (const char *name : {"/-collect.dat", "/-6images.dat"}) {
        QFile file(shop + name);
        file.open(QIODevice::ReadOnly);
        const std::optional<Json> value = parseJson(file.readAll());
        // A failed parse is only reported; its time still counts toward the floor.
        if (!value)
            std::printf("decode failed\n");
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/qing-lists-bench-XXXXXX"));
    // Qt's standard paths on Linux follow HOME and the XDG variables, so pointing HOME at the
    // temporary folder and clearing the others puts every data folder under it.
    qputenv("HOME", home.path().toUtf8());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(name);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova-bench"));
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    const QString shop = QCoro::waitFor(resolveShopDataDirectory());
    writeShop(shop);

    QWidget window;
    // The navigator fills a 1440 x 900 window and is made global so the screens can reach it.
    Navigator *navigator = bench::fillWithNavigator(window, QSize(1440, 900));
    Navigator::setGlobal(navigator);
    window.show();
    // Lets the window map and paint before the first timer starts.
    QCoreApplication::processEvents();

    // ---- the lists screen: creation to the cards on screen ----
    QList<double> loads;
    QList<double> floors;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // A QPointer turns null if the screen is deleted, so the wait condition never reads a
        // destroyed screen.
        QPointer<QingDan> screen = new QingDan;
        navigator->pushAndRemoveAll(QStringLiteral("qingDan"), screen);
        // A round ends only when a load has finished and the grid has built at least one card;
        // after 60 s the bench gives up with exit code 1.
        if (!spinUntil([&] { return screen && screen->loadsDone() >= 1 && !screen->grid()->builtCards().isEmpty(); }, 60000)) {
            std::printf("the lists did not show within a minute\n");
            return 1;
        }
        loads << double(timer.nsecsElapsed()) / 1e6;
        // The floor is taken in the same round, right after the load, so both run with the same
        // files freshly written and read.
        floors << floorMs(shop);
        // Replacing the stack with an empty widget removes the lists screen; the short spin lets
        // its teardown run before the next round.
        navigator->pushAndRemoveAll(QStringLiteral("home"), new QWidget);
        spinFor(50);
    }
    // Where the time goes: the store's read, then the items with the index, on their own.
    QList<double> storeReads, itemBuilds;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const LocalListResult read = QCoro::waitFor(LocalListStore(shop).loadLists());
        storeReads << double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        // The item build reads the works index from disk itself, so this time includes reading and
        // parsing it.
        QCoro::waitFor(QingListData::loadListItems(read.lists, shop, QStringLiteral("nameS")));
        itemBuilds << double(timer.nsecsElapsed()) / 1e6;
    }
    {
        QFile f(shop + "/-6images.dat");
        f.open(QIODevice::ReadOnly);
        // The bytes are read before the timer starts, so only decoding is timed here.
        const QByteArray bytes = f.readAll();
        QElapsedTimer t;
        t.start();
        const Json works = *parseJson(bytes);
        const double parse = double(t.nsecsElapsed()) / 1e6;
        const LocalListResult read = QCoro::waitFor(LocalListStore(shop).loadLists());
        t.restart();
        // Given the already parsed works, this times building the items alone.
        QingListData::listItems(read.lists, works, QStringLiteral("nameS"));
        std::printf("index parse %.1f ms, list items %.1f ms\n", parse, double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("parts: store read %.1f ms, items with the index %.1f ms\n", bench::median(storeReads), bench::median(itemBuilds));
    // The load itself on the open screen: lists, index, items and the cards in view.
    QPointer<QingDan> open = new QingDan;
    navigator->pushAndRemoveAll(QStringLiteral("qingDan"), open);
    // The screen is opened once and its first load awaited, so the rounds below time reloads only.
    spinUntil([&] { return open && open->loadsDone() >= 1; }, 60000);
    QList<double> reloads;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(QingDanTestPeer::getDataFirst(*open));
        reloads << double(timer.nsecsElapsed()) / 1e6;
        // Lets events queued by a load run before the next round starts.
        spinFor(20);
    }
    navigator->pushAndRemoveAll(QStringLiteral("home"), new QWidget);
    spinFor(50);
    const double load = bench::median(loads);
    const double reload = bench::median(reloads);
    const double floor = bench::median(floors);
    std::printf("QingDan, %d lists over %d works: load on the open screen %.1f ms, floor (read + decode both files) %.1f ms, "
                "ratio %.2f (goal <= 1.5); opening the screen to its cards %.1f ms (%.2f x)\n",
                kLists, kWorks, reload, floor, floor > 0 ? reload / floor : 0, load, floor > 0 ? load / floor : 0);

    // ---- the details screen: frames while scrolling 500 works ----
    QPointer<QingDetail> detail = new QingDetail(QStringLiteral("大清单"), QStringLiteral("big"));
    navigator->pushAndRemoveAll(QStringLiteral("qingDetail"), detail);
    if (!spinUntil([&] { return detail && detail->loadsDone() >= 1; }, 60000)) {
        std::printf("the details did not show within a minute\n");
        return 1;
    }
    // Gives covers time to load before scrolling starts, so the frames measure scrolling rather
    // than the first load.
    spinFor(500);
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    // The program paints into a window buffer the open screen has already been drawn into; one
    // draw before the first timed frame gives the bench's image the same start (a fresh image
    // faults its pages in on its first draw, which no scrolled frame pays).
    window.render(&frame);
    ArtworkWorksGrid *grid = detail->grid()->scroller();
    // The count taken here is subtracted after the scroll, leaving only decodes done on the UI
    // thread while scrolling.
    const int uiDecodesBefore = ImageLoader::instance().uiThreadDecodeCount();
    QList<double> frames;
    // The slow frames apart: whether they made a row, and how the time split between placing the
    // cards and painting the window.
    int slowWithRow = 0;
    double slowPlace = 0, slowPaint = 0;
    // Offsets step by 40 px from 0 up to maxOffset inclusive; a maxOffset of 100 gives frames at
    // 0, 40 and 80.
    for (int offset = 0; offset <= grid->maxOffset(); offset += 40) {
        const QList<int> rowsBefore = grid->builtRows();
        QElapsedTimer timer;
        timer.start();
        grid->jumpTo(offset);
        // The split point: time up to here is placing the cards, and the rest of the frame is
        // painting the window.
        const double placed = double(timer.nsecsElapsed()) / 1e6;
        window.render(&frame);
        const double total = double(timer.nsecsElapsed()) / 1e6;
        frames << total;
        if (total >= 16.0) {
            bool newRow = false;
            // A slow frame made a row when any row built after the jump was not built before it.
            for (const int row : grid->builtRows())
                newRow = newRow || !rowsBefore.contains(row);
            slowWithRow += newRow;
            slowPlace += placed;
            slowPaint += total - placed;
            if (qEnvironmentVariableIsSet("QING_BENCH_FRAMES"))
                std::printf("slow frame at %d: place %.1f ms, paint %.1f ms, new row %d\n", offset, placed,
                            total - placed, int(newRow));
        }
        // Waits out the rest of a 16 ms slot, at least 1 ms; a 5 ms frame waits 11 ms and a 20 ms
        // frame waits 1 ms.
        spinFor(int(std::max<qint64>(1, 16 - timer.elapsed())));
    }
    const int uiDecodes = ImageLoader::instance().uiThreadDecodeCount() - uiDecodesBefore;
    // Sorted so the median can be taken and the last entry is the worst frame.
    std::sort(frames.begin(), frames.end());
    int over16 = 0;
    for (double f : frames)
        over16 += f >= 16.0;
    std::printf("QingDetail, %d works: %lld frames, median %.1f ms, worst %.1f ms, %d at or over 16 ms (goal 0), %d UI-thread decodes\n",
                kDetailWorks, qlonglong(frames.size()), bench::median(frames), frames.isEmpty() ? 0 : frames.last(), over16,
                uiDecodes);
    // The slow-frame sums collect the same frames counted by over16, so dividing by it gives their
    // averages, and the check avoids dividing by zero.
    if (over16 > 0)
        std::printf("slow frames: %d made a row; on average placing %.1f ms, painting %.1f ms\n", slowWithRow,
                    slowPlace / over16, slowPaint / over16);
    navigator->pushAndRemoveAll(QStringLiteral("home"), new QWidget);
    // Gives the details screen's teardown time to finish before the program exits.
    spinFor(1000);
    return 0;
}
