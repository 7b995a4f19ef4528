// Runs the photo clean-up on a generated shop (300 works x 6 detail images x 3 sizes, 10 % of the
// files orphans, among them whole removed works) served by the stand-in, and compares it with
// the floor measured in the same run: the same server requests sent one after the other, then
// one listing of the media folder and the direct deletion of the same orphans. A timer on the UI
// thread records the longest gap between its ticks while the clean-up runs.
//
//   orphan_clean_bench [works=300] [details=6] [rounds=3]
#include "bench_loop.h"
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "sync/orphan_photo_cleaner.h"
#include "ui_stall_watch.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

struct Shop
{
    QStringList orphanFiles;
    QStringList orphanFolders;
    int files = 0;
};

void touch(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

// The files the sync keeps for each work, plus stale files in every tenth work and whole folders
// of works that the catalogue no longer lists: one in ten files is an orphan.
Shop makeShop(const QString &root, int works, int details)
{
    QDir(root).removeRecursively();
    Shop shop;
    auto addWork = [&](int id, bool orphan) {
        const QString folder = root + QStringLiteral("/%1").arg(id);
        QDir().mkpath(folder);
        QStringList names = {QStringLiteral("1000_%1_cover.jpg").arg(id), QStringLiteral("2250_%1_cover.jpg").arg(id)};
        for (int d = 1; d <= details; ++d) {
            for (const char *prefix : {"100_", "1000_", "2250_"})
                names << QStringLiteral("%1%2_d%3.jpg").arg(QLatin1String(prefix)).arg(id).arg(d);
        }
        for (const QString &name : names) {
            touch(folder + '/' + name);
            if (orphan)
                shop.orphanFiles << folder + '/' + name;
        }
        shop.files += int(names.size());
        if (orphan)
            shop.orphanFolders << folder;
    };
    for (int id = 1; id <= works; ++id)
        addWork(id, false);
    const int orphanWorks = std::max(1, works / 10);
    for (int id = works + 1; id <= works + orphanWorks; ++id)
        addWork(id, true);
    return shop;
}

double runCleaner(double *stallMs)
{
    bool done = false;
    OrphanPhotoCleaner cleaner{DioClient()};
    auto run = [&]() -> QCoro::Task<> {
        auto started = cleaner.start();
        co_await started;
        done = true;
    };
    UiStallWatch watch;
    QCoro::Task<> task = run();
    const double seconds = UiStallWatch::spin([&] { return done; });
    *stallMs = watch.longestMs();
    return seconds;
}

// The same requests, one after the other, then the listing and the deletions done directly.
double runFloor(const QString &root, const Shop &shop, int works)
{
    bool done = false;
    auto requests = [&]() -> QCoro::Task<> {
        DioClient client;
        const QString shopId = SharedHelper::getString(QStringLiteral("keynumber"));
        QCoro::Task<PostResult> index = client.post(QStringLiteral("index"), QStringLiteral("index"), {{QStringLiteral("shopid"), shopId}});
        co_await index;
        QCoro::Task<PostResult> cate = client.post(QStringLiteral("index"), QStringLiteral("cate"),
                                                   {{QStringLiteral("shopid"), shopId}, {QStringLiteral("isBaseUrl"), false}});
        co_await cate;
        for (int page = 1; page <= works / 50 + 1; ++page) {
            QCoro::Task<PostResult> worksPage = client.post(
                QStringLiteral("index"), QStringLiteral("allworks"),
                {{QStringLiteral("shopid"), shopId}, {QStringLiteral("page"), page}, {QStringLiteral("page_number"), 50},
                 {QStringLiteral("isBaseUrl"), false}});
            co_await worksPage;
        }
        done = true;
    };
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<> task = requests();
    UiStallWatch::spin([&] { return done; });
    int listed = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++listed;
    }
    for (const QString &file : shop.orphanFiles)
        QFile::remove(file);
    for (const QString &folder : shop.orphanFolders)
        QDir().rmdir(folder);
    Q_UNUSED(listed);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestrova-bench-XXXXXX"));
    const QString homePath = home.path();
    bench::useHomeFolder(homePath);
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));

    const int works = bench::argOr(argc, argv, 1, 300);
    const int details = bench::argOr(argc, argv, 2, 6);
    const int rounds = bench::argOr(argc, argv, 3, 3);

    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    ShopStandin server;
    if (server.start() == 0) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    DioClient::setServerUrlForTests(server.baseUrl());
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.carousel.clear();
    catalogue.aboutUs = Json::array();
    catalogue.newProducts = Json::array();
    catalogue.priceStores.clear();
    catalogue.filmStores.clear();
    catalogue.generateWorks(works, details);
    catalogue.install(server);
    catalogue.installCatalogueParts(server);
    catalogue.installWorks(server);

    const QString root = QCoro::waitFor(resolveShopDataDirectory()) + QStringLiteral("/imagedatas");
    std::vector<double> cleanerTimes, floorTimes, stalls;
    int orphans = 0, files = 0;
    bool correct = true;
    for (int round = 0; round < rounds; ++round) {
        Shop shop = makeShop(root, works, details);
        orphans = int(shop.orphanFiles.size());
        files = shop.files;
        double stall = 0;
        cleanerTimes.push_back(runCleaner(&stall));
        stalls.push_back(stall);
        correct = correct && bench::countFiles(root) == files - orphans;

        shop = makeShop(root, works, details);
        floorTimes.push_back(runFloor(root, shop, works));
        correct = correct && bench::countFiles(root) == files - orphans;
    }
    const double cleaner = bench::median(cleanerTimes);
    const double floor = bench::median(floorTimes);
    const double worstStall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("shop: %d works x (2 covers + %d x 3 detail sizes), %d files, %d orphans (%.0f %%), %d rounds\n", works,
                details, files, orphans, 100.0 * orphans / files, rounds);
    std::printf("%-44s %8.3f s (median)\n", "clean-up", cleaner);
    std::printf("%-44s %8.3f s (median)\n", "floor: same requests + list + delete directly", floor);
    std::printf("clean-up/floor: %.2fx (target <= 1.5x)   longest UI-thread gap: %.1f ms (target < 16 ms)\n",
                cleaner / floor, worstStall);
    return correct ? 0 : 2;
}
