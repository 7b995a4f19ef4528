// The download center's counting and its live pages under load, each against a floor measured in
// the same run:
//  - a counting pass over works x details entries vs decoding the ten data files once and
//    stat'ing the same paths on one thread;
//  - the largest row's details reload vs stat'ing its paths;
//  - the queue board with 10,000 entries at 1920x1080 under "downloadProgress" (4 paths at a time,
//    each "start", 20 x "downloading", "success"; 5,000 events/s for 10 s, then 100,000 unpaced):
//    its listener per event vs a listener that only stores path, status and progress in a hash,
//    repaints per 120 ms, the longest repaint with its re-sort, and the lateness of a 10 ms timer.
//
//  - the download center: from its push to every row's counts vs a counting pass alone run just
//    before each push (both start after the loop has been idle), and the
//    longest UI-thread stall while progress events flood it and an open details page, with the
//    count timer at 1 s and the details reload at 200 ms.
//
//  - choosing the shop type, a sub-category and "全部" again, and a counting pass on "全部", with
//    300, 1,000 and 3,000 works in 30 sub-categories: the worst lateness of a 10 ms timer while
//    the user's action runs (the clock starts before the tap).
//
// Each measure ends with a line "measure=<name> ratio=<x> goal=<y>" (or worst_ms=), for scripts.
//
//   download_pages_bench [works=300] [details=6] [seconds=10]
#include "bench_loop.h"
#include "bench_navigator.h"
#include "commons/event_bus.h"
#include "commons/json_util.h"
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "commons/storage/data_files.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "features/downloads/down_load.h"
#include "features/downloads/download_details_page.h"
#include "features/downloads/download_entries.h"
#include "features/downloads/download_entry_list_view.h"
#include "features/downloads/download_queue_board_page.h"
#include "threaded_standin.h"
#include "ui_lateness_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <optional>
#include <vector>

// Starts the download center's loads and counts at once instead of on their timers.
class DownLoadTestPeer
{
public:
    static QCoro::Task<> requestCountDownload(DownLoad &screen) { return screen._requestCountDownload(); }
    static QCoro::Task<> selectCategory(DownLoad &screen, QString id) { return screen._selectCategory(std::move(id)); }
    static void selectSubCategory(DownLoad &screen, const QString &id) { screen._selectSubCategory(id); }
};

namespace {

const char *const kDataFiles[] = {"-1images.dat", "-1imagesDetails.dat", "-2images.dat", "-2imagesDetails.dat",
                                  "-3images.dat", "-4images.dat", "-5_1images.dat", "-5images.dat",
                                  "-6images.dat", "-6imagesDetails.dat"};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

void pointHomeAt(const QString &root)
{
    for (const char *dir : {"", "/.config", "/.local/share", "/.cache", "/tmp", "/Documents"})
        QDir().mkpath(root + dir);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/.cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (root + "/Documents").toUtf8());
    qputenv("TMPDIR", (root + "/tmp").toUtf8());
}

// A shop type whose three children hold the works, every work with two covers, its details and a
// video; every second file is on disk.
void writeCatalogue(const QString &shopDir, int works, int details, int subCategories = 3)
{
    Json tree = Json::array();
    Json children = Json::array();
    Json index = Json::array();
    Json detailList = Json::array();
    for (int child = 0; child < subCategories; ++child) {
        QStringList ids;
        for (int w = child; w < works; w += subCategories)
            ids.append(QString::number(1000 + w));
        children.push_back(Json{{"id", toStd(QString::number(child))}, {"name", "子类"}, {"workids", toStd(ids.join(','))}});
    }
    tree.push_back(Json{{"id", "1"}, {"name", "作品"}, {"child", children}});
    int file = 0;
    for (int w = 0; w < works; ++w) {
        const QString id = QString::number(1000 + w);
        index.push_back(Json{{"id", toStd(id)}, {"title", "作品"}, {"name", "c.jpg"}, {"nameH", "h.jpg"}});
        Json photos = Json::array();
        for (int d = 0; d < details; ++d)
            photos.push_back(Json{{"name", toStd(QStringLiteral("p%1.jpg").arg(d))}});
        detailList.push_back(Json{{"id", toStd(id)}, {"details", photos}, {"video", Json{{"videoname", "v.mp4"}}}});
        QStringList names = {"1000_c.jpg", "2250_c.jpg", "1000_h.jpg", "2250_h.jpg", "v.mp4"};
        for (int d = 0; d < details; ++d)
            for (const char *prefix : {"100_", "1000_", "2250_"})
                names.append(prefix + QStringLiteral("p%1.jpg").arg(d));
        for (const QString &name : names) {
            if (file++ % 2 == 0)
                writeFile(shopDir + "/imagedatas/" + id + '/' + name, "x");
        }
    }
    writeFile(shopDir + "/-5images.dat", dumpJson(tree).toUtf8());
    writeFile(shopDir + "/-6images.dat", dumpJson(index).toUtf8());
    writeFile(shopDir + "/-6imagesDetails.dat", dumpJson(detailList).toUtf8());
    writeFile(shopDir + "/-5_1images.dat", R"([{"name":"-5_1_a.jpg","url":"-5_1_a.jpg"}])");
    writeFile(shopDir + "/-1images.dat", R"([{"id":1,"title":"品牌","url1000":"1000_a.jpg","url2250":"2250_a.jpg"}])");
}

double secondsOf(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e9;
}

int statAll(const QStringList &paths)
{
    int present = 0;
    struct stat info;
    for (const QString &path : paths)
        present += ::stat(QFile::encodeName(path).constData(), &info) == 0 ? 1 : 0;
    return present;
}

// The floor of a counting pass: read and decode the ten files once, stat every path, one thread.
void decodeAndStat(const QString &shopDir, const QStringList &paths)
{
    for (const char *name : kDataFiles) {
        QFile file(shopDir + '/' + name);
        if (file.open(QIODevice::ReadOnly))
            (void)parseJson(file.readAll());
    }
    (void)statAll(paths);
}

struct Flood
{
    std::vector<Json> events;
};

// Four paths at a time, each "start", 20 x "downloading", "success".
Flood floodEvents(const DownloadEntryList &entries, int count)
{
    Flood flood;
    flood.events.reserve(std::size_t(count));
    int next = 0;
    while (int(flood.events.size()) < count) {
        const int base = next;
        next = (next + 4) % int(entries.size());
        for (int step = 0; step < 22 && int(flood.events.size()) < count; ++step) {
            for (int lane = 0; lane < 4 && int(flood.events.size()) < count; ++lane) {
                const DownloadEntry &entry = entries[(base + lane) % entries.size()];
                const char *status = step == 0 ? "start" : step == 21 ? "success" : "downloading";
                const int progress = step == 21 ? 100 : step * 5;
                flood.events.push_back(Json{{"path", toStd(entry.path)}, {"dir", toStd(entry.dir)},
                                            {"name", toStd(entry.name)}, {"url", ""},
                                            {"received", progress * 1000}, {"total", 100000},
                                            {"progress", progress}, {"status", status}});
            }
        }
    }
    return flood;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + "/kestrova-bench-XXXXXX");
    pointHomeAt(home.path());
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    const int works = bench::argOr(argc, argv, 1, 300);
    const int details = bench::argOr(argc, argv, 2, 6);
    const int floodSeconds = bench::argOr(argc, argv, 3, 10);

    // Signed in as the program would be, against a stand-in on its own thread (the shop's server is
    // another process): the center's account request then succeeds as it does in use.
    ThreadedStandin standin;
    if (standin.port() == 0) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    ShopStandin *server = standin.server();
    DioClient::setServerUrlForTests(server->baseUrl());
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
    SharedHelper::setString(QStringLiteral("username"), QStringLiteral("counter"));

    const QString shopDir = QCoro::waitFor(resolveShopDataDirectory());
    writeCatalogue(shopDir, works, details);

    Json rows = Json::parse(R"([{"id":"home","name":"首页","nums":-1,"totals":-1},{"id":"1","name":"作品","nums":-1,"totals":-1},
        {"id":"aboutUs","name":"关于我们","nums":-1,"totals":-1},{"id":"newProduct","name":"当季新品","nums":-1,"totals":-1},
        {"id":"price","name":"价目表","nums":-1,"totals":-1},{"id":"filmVideo","name":"微电影","nums":-1,"totals":-1}])");
    DownloadEntries entries({[&] { return rows; }, [&](Json replaced) { rows = std::move(replaced); }, [] { return 1; },
                             [] { return true; }});

    // ---- counting pass ----
    (void)QCoro::waitFor(entries._syncDownloadCountsFromEntries(1));
    const DownloadEntryList all = *QCoro::waitFor(entries._buildAllDownloadEntries());
    QStringList allPaths;
    for (const DownloadEntry &entry : all)
        allPaths.append(entry.path);
    std::vector<double> pass, floor;
    for (int round = 0; round < 7; ++round) {
        pass.push_back(secondsOf([&] { (void)QCoro::waitFor(entries._syncDownloadCountsFromEntries(1)); }));
        floor.push_back(secondsOf([&] { decodeAndStat(shopDir, allPaths); }));
    }
    std::printf("counting pass: %lld entries, %.1f ms; floor (decode ten files + stat, one thread) %.1f ms; ratio %.2f (target <= 1.5)\n",
                static_cast<long long>(all.size()), bench::median(pass) * 1e3, bench::median(floor) * 1e3, bench::median(pass) / bench::median(floor));
    bench::measure("counting_pass", bench::median(pass) / bench::median(floor), 1.5);

    // ---- details reload of the largest row ----
    QStringList rowPaths;
    for (const DownloadEntry &entry : all)
        if (entry.category == QStringLiteral("作品"))
            rowPaths.append(entry.path);
    std::vector<double> reload, statFloor;
    for (int round = 0; round < 9; ++round) {
        reload.push_back(secondsOf([&] { (void)QCoro::waitFor(entries._loadCategoryDetailEntries("1")); }));
        statFloor.push_back(secondsOf([&] { (void)statAll(rowPaths); }));
    }
    std::printf("details reload: %lld entries, %.2f ms; floor (stat, one thread) %.2f ms; ratio %.2f (target <= 1.5)\n",
                static_cast<long long>(rowPaths.size()), bench::median(reload) * 1e3, bench::median(statFloor) * 1e3,
                bench::median(reload) / bench::median(statFloor));
    bench::measure("details_reload", bench::median(reload) / bench::median(statFloor), 1.5);

    // ---- queue board under a flood ----
    DownloadEntryList boardEntries = all;
    while (boardEntries.size() < 10000)
        boardEntries.append(all.mid(0, std::min<qsizetype>(all.size(), 10000 - boardEntries.size())));
    for (qsizetype i = all.size(); i < boardEntries.size(); ++i)
        boardEntries[i].path += QStringLiteral(".copy%1").arg(i);
    const int pacedCount = 5000 * floodSeconds;
    const Flood paced = floodEvents(boardEntries, pacedCount);
    const Flood unpaced = floodEvents(boardEntries, 100000);

    // The floor listener: path, status and progress into a hash.
    QHash<QString, std::pair<QString, int>> floorStore;
    const auto floorId = bus().on("downloadProgress", [&](const Json &payload) {
        if (!payload.is_object())
            return;
        floorStore.insert(jsonString(payload, "path"),
                          {jsonString(payload, "status"), payload.value("progress", 0)});
    });
    const double floorSeconds = secondsOf([&] {
        for (const Json &event : unpaced.events)
            bus().emit("downloadProgress", event);
    });
    bus().off("downloadProgress", floorId);

    DownloadQueueBoardPage board([boardEntries]() -> QCoro::Task<std::optional<DownloadEntryList>> {
        co_return boardEntries;
    });
    board.resize(1920, 1080);
    board.show();
    QObject::connect(&board, &DownloadLivePage::reloaded, &app, [] {});
    bench::runUntil([&] { return !board.loading(); });
    bench::spinFor(300);

    UiLatenessWatch lateness;
    lateness.start();
    board.listView()->resetPaintStats();
    const int redrawsBefore = board.progressRedraws();
    const int allRedrawsBefore = board.redraws();
    QElapsedTimer floodClock;
    floodClock.start();
    // 5,000 events a second: every 2 ms the events due by then.
    std::size_t sent = 0;
    double listenerSeconds = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(2);
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const std::size_t due = std::min<std::size_t>(paced.events.size(), std::size_t(floodClock.elapsed() * 5));
        QElapsedTimer took;
        took.start();
        for (; sent < due; ++sent)
            bus().emit("downloadProgress", paced.events[sent]);
        listenerSeconds += double(took.nsecsElapsed()) / 1e9;
    });
    pacer.start();
    bench::runUntil([&] { return sent >= paced.events.size(); });
    pacer.stop();
    const double pacedSeconds = double(floodClock.elapsed()) / 1e3;
    const int pacedRedraws = board.progressRedraws() - redrawsBefore;
    const int pacedAll = board.redraws() - allRedrawsBefore;

    // Then 100,000 unpaced: in slices between which the event loop runs.
    double unpacedListener = 0;
    std::size_t at = 0;
    while (at < unpaced.events.size()) {
        QElapsedTimer took;
        took.start();
        const std::size_t end = std::min(unpaced.events.size(), at + 500);
        for (; at < end; ++at)
            bus().emit("downloadProgress", unpaced.events[at]);
        unpacedListener += double(took.nsecsElapsed()) / 1e9;
        QCoreApplication::processEvents();
    }
    bench::spinFor(300);

    std::printf("board listener: %.2f us/event paced, %.2f us/event unpaced; floor (hash of path, status, progress) %.2f us/event; ratio %.2f (target <= 2)\n",
                listenerSeconds * 1e6 / double(paced.events.size()), unpacedListener * 1e6 / double(unpaced.events.size()),
                floorSeconds * 1e6 / double(unpaced.events.size()), unpacedListener / floorSeconds);
    bench::measure("board_listener", unpacedListener / floorSeconds, 2);
    std::printf("board redraws in %.1f s of paced events: %d for events (limit %d at one per 120 ms), %d in all with the dots\n",
                pacedSeconds, pacedRedraws, int(pacedSeconds * 1000 / 120) + 1, pacedAll);
    std::printf("board longest repaint with re-sort: %.2f ms (target < 16); %d paints\n",
                double(board.listView()->longestPaintNs()) / 1e6, board.listView()->paintPasses());
    std::printf("10 ms timer: worst lateness %lld ms (target < 16)\n", static_cast<long long>(lateness.worstMs));
    bench::measureWorst("board_longest_repaint", double(board.listView()->longestPaintNs()) / 1e6, 16);
    bench::measureWorst("board_flood_lateness", double(lateness.worstMs), 16);
    board.hide();

    // ---- the download center ----
    commonDatas::instance().changeHomeMenu("品牌介绍", "ABOUT US", "新品", "NEW", "作品", "WORKS", "价目表", "PRICE", "微电影",
                                          "FILMS", 1, 1, 1, 1, 1);
    QWidget window;
    Navigator *navigator = bench::fillWithNavigator(window, QSize(1920, 1080));
    navigator->push("home", new QWidget);
    window.show();
    bench::spinFor(200);
    // The clock stops at the rebuild that first shows every row with its counts; the first
    // category's folder table (the end of the load) is timed apart. Fifteen rounds: a single push
    // varies by a factor of two on a shared machine, and the median of five moved with one round.
    // Each push is compared with a counting pass alone run just before it, under the same load;
    // the middle of those ratios is the figure.
    std::vector<double> toCounts, toTable, passBefore, pushRatios;
    for (int round = 0; round < 15; ++round) {
        passBefore.push_back(secondsOf([&] { (void)QCoro::waitFor(entries._syncDownloadCountsFromEntries(1)); }));
        bench::spinFor(100);
        QElapsedTimer push;
        push.start();
        auto *screen = new DownLoad;
        std::optional<double> counted;
        QObject::connect(screen, &DownLoad::rebuilt, screen, [&counted, &push, screen] {
            if (counted || screen->rows().size() < 2)
                return;
            for (const Json &row : screen->rows()) {
                if (!row.is_object() || row.value("nums", -1) < 0 || row.value("totals", -1) < 0)
                    return;
            }
            counted = double(push.nsecsElapsed()) / 1e9;
        });
        navigator->push("downLoad", screen);
        bench::runUntil([&] { return screen->loadsFinished() > 0; });
        toTable.push_back(double(push.nsecsElapsed()) / 1e9);
        toCounts.push_back(counted.value_or(toTable.back()));
        pushRatios.push_back(toCounts.back() / passBefore.back());
        navigator->pop();
        bench::spinFor(100);
    }
    const double passMs = bench::median(passBefore) * 1e3;
    std::printf("download center: push to every row's counts %.1f ms; floor (counting pass alone, before each push) %.1f ms; "
                "ratio, median of %zu pairs %.2f (%s; target <= 1.3); against the back-to-back passes above %.2f; "
                "to the first category's folder table %.1f ms (%.2f)\n",
                bench::median(toCounts) * 1e3, passMs, pushRatios.size(), bench::median(pushRatios),
                bench::range(pushRatios, 2).c_str(),
                bench::median(toCounts) / bench::median(pass), bench::median(toTable) * 1e3, bench::median(toTable) * 1e3 / passMs);
    bench::measure("center_push_to_counts", bench::median(pushRatios), 1.3);

    DownLoad::setCountIntervalForTests(1000);
    auto *screen = new DownLoad;
    navigator->push("downLoad", screen);
    bench::runUntil([&] { return screen->loadsFinished() > 0; });
    QCoro::waitFor(DownLoadTestPeer::selectCategory(*screen, "1"));
    navigator->push("downloadDetails", new DownloadDetailsPage("作品", [screen] {
                        return screen->entries()._loadCategoryDetailEntries("1");
                    }, 200));
    bench::spinFor(500);
    UiLatenessWatch stall;
    stall.start();
    QElapsedTimer floodTimer;
    floodTimer.start();
    std::size_t next = 0;
    QTimer flood;
    flood.setTimerType(Qt::PreciseTimer);
    flood.setInterval(2);
    QObject::connect(&flood, &QTimer::timeout, [&] {
        const std::size_t due = std::min<std::size_t>(paced.events.size(), std::size_t(floodTimer.elapsed() * 5));
        for (; next < due; ++next)
            bus().emit("downloadProgress", paced.events[next]);
    });
    flood.start();
    bench::runUntil([&] { return next >= paced.events.size(); });
    flood.stop();
    std::printf("download center + details page under %.1f s of progress events (count timer 1 s, reload 200 ms): 10 ms timer worst lateness %lld ms (target < 16)\n",
                double(floodTimer.elapsed()) / 1e3, static_cast<long long>(stall.worstMs));
    bench::measureWorst("center_flood_lateness", double(stall.worstMs), 16);
    navigator->pop();
    navigator->pop();
    bench::spinFor(300);
    DownLoad::setCountIntervalForTests(std::nullopt);

    // ---- choosing a category, as the user does, at three sizes ----
    for (const int size : {300, 1000, 3000}) {
        writeCatalogue(shopDir, size, details, 30);
        auto *center = new DownLoad;
        navigator->push("downLoad", center);
        bench::runUntil([&] { return center->loadsFinished() > 0; });
        // The category the load chose first is left for another, so that choosing the shop type
        // below builds its groups afresh.
        QCoro::waitFor(DownLoadTestPeer::selectCategory(*center, QStringLiteral("home")));
        bench::runUntil([&] { return !center->groupsLoading(); });
        bench::spinFor(300);
        const auto worstWhile = [&](const std::function<void()> &action) {
            UiLatenessWatch watch;
            watch.start();
            bench::spinFor(30);
            action();
            bench::spinFor(60);
            return double(watch.worstMs);
        };
        const double choose = worstWhile([&] {
            (void)DownLoadTestPeer::selectCategory(*center, QStringLiteral("1"));
            bench::runUntil([&] { return !center->groupsLoading(); });
        });
        const QString firstSub = center->subCategories().isEmpty() ? QString() : center->subCategories().first().id();
        const double sub = worstWhile([&] { DownLoadTestPeer::selectSubCategory(*center, firstSub); });
        const double back = worstWhile([&] { DownLoadTestPeer::selectSubCategory(*center, DownLoad::kAllSubCategories); });
        const double count = worstWhile([&] {
            QCoro::waitFor(DownLoadTestPeer::requestCountDownload(*center));
        });
        std::printf("%d works in 30 sub-categories, %lld folder groups: 10 ms timer worst lateness choosing the type %.0f ms, "
                    "a sub-category %.0f ms, back to \"全部\" %.0f ms, a counting pass %.0f ms (goal <= 50)\n",
                    size, static_cast<long long>(center->folderGroups().size()), choose, sub, back, count);
        const std::string suffix = "_" + std::to_string(size);
        bench::measureWorst("choose_type" + suffix, choose, 50);
        bench::measureWorst("choose_sub" + suffix, sub, 50);
        bench::measureWorst("back_to_all" + suffix, back, 50);
        bench::measureWorst("count_pass_on_all" + suffix, count, 50);
        navigator->pop();
        bench::spinFor(200);
    }
    return 0;
}
