// Measures the settings' cache page figures on a generated shop folder (20,000 files of varied
// sizes in nested folders) and compares the measurement with the floor taken in the same run: one
// thread summing the same tree's file sizes with QDirIterator. A timer on the UI thread records
// the longest gap between its ticks while the page's measurement runs, and, for comparison on a
// loaded machine, while the event loop idles.
//
//   cache_storage_bench [files=20000] [rounds=5]
#include "bench_loop.h"
#include "commons/storage/cache_storage_info.h"
#include "commons/storage/data_files.h"
#include "ui_stall_watch.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

// Reaches the walk and the volume query on their own, without the rest of a load.
class CacheStorageInfoTestPeer
{
public:
    static QCoro::Task<qint64> directorySize(QString folder) { return CacheStorageInfo::_directorySize(std::move(folder)); }
    static QCoro::Task<QPair<qint64, qint64>> diskSpaceNear(QString path) { return CacheStorageInfo::_diskSpaceNear(std::move(path)); }
};

namespace {

// Folders of 100 files each, two levels deep, as the media folders of a large shop; returns the
// bytes written.
qint64 makeTree(const QString &root, int files)
{
    QDir(root).removeRecursively();
    qint64 bytes = 0;
    const QByteArray block(4096, 'x');
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/imagedatas/%1/%2").arg(i / 1000).arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/1000_%1.jpg").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        const int size = 1 + (i * 7919) % 4096;
        file.write(block.constData(), size);
        bytes += size;
    }
    return bytes;
}

qint64 floorSum(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

double runFloor(const QString &root, qint64 *bytes)
{
    QElapsedTimer timer;
    timer.start();
    *bytes = floorSum(root);
    return double(timer.nsecsElapsed()) / 1e9;
}

// A measurement (or one step of it) run alone: its seconds and the longest UI-thread gap meanwhile.
template<typename MakeTask>
double timeTask(MakeTask make, double *stallMs)
{
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        auto inner = make();
        co_await inner;
        done = true;
    };
    UiStallWatch watch;
    QCoro::Task<> task = run();
    const double seconds = UiStallWatch::spin([&] { return done; });
    *stallMs = watch.longestMs();
    return seconds;
}

double runLoad(qint64 *bytes, double *stallMs)
{
    auto measure = [bytes]() -> QCoro::Task<> {
        QCoro::Task<CacheStorageInfo> loading = CacheStorageInfo::load();
        const CacheStorageInfo info = co_await loading;
        *bytes = info.cacheBytes;
    };
    return timeTask(measure, stallMs);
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

    const int files = bench::argOr(argc, argv, 1, 20000);
    const int rounds = bench::argOr(argc, argv, 2, 5);

    const QString shopDir = QCoro::waitFor(resolveShopDataDirectory());
    const qint64 written = makeTree(shopDir, files);
    // Both sides walk a tree whose entries the system already holds in memory.
    qint64 warm = 0;
    runFloor(shopDir, &warm);

    std::vector<double> loadTimes, floorTimes, stalls;
    bool correct = true;
    for (int round = 0; round < rounds; ++round) {
        qint64 measured = 0, summed = 0;
        double stall = 0;
        loadTimes.push_back(runLoad(&measured, &stall));
        stalls.push_back(stall);
        floorTimes.push_back(runFloor(shopDir, &summed));
        correct = correct && measured == written && summed == written;
    }
    std::vector<double> walkTimes, dfTimes, walkStalls, dfStalls, idleStalls;
    for (int round = 0; round < rounds; ++round) {
        double stall = 0;
        walkTimes.push_back(timeTask([&] { return CacheStorageInfoTestPeer::directorySize(shopDir); }, &stall));
        walkStalls.push_back(stall);
        dfTimes.push_back(timeTask([&] { return CacheStorageInfoTestPeer::diskSpaceNear(shopDir); }, &stall));
        dfStalls.push_back(stall);
        UiStallWatch idle;
        QElapsedTimer clock;
        clock.start();
        UiStallWatch::spin([&] { return clock.elapsed() >= 200; });
        idleStalls.push_back(idle.longestMs());
    }
    const double load = bench::median(loadTimes);
    const double floor = bench::median(floorTimes);
    const double worstStall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("shop folder: %d files, %lld bytes, %d rounds%s\n", files, qint64(written), rounds,
                correct ? "" : "  (SIZES DIFFER)");
    std::printf("%-44s %8.3f s (median)\n", "CacheStorageInfo::load (walk + df)", load);
    std::printf("%-44s %8.3f s (median)\n", "floor: one-thread QDirIterator sum", floor);
    std::printf("  of which the walk %.3f s (longest gap %.1f ms), df %.3f s (longest gap %.1f ms)\n", bench::median(walkTimes),
                *std::max_element(walkStalls.begin(), walkStalls.end()), bench::median(dfTimes),
                *std::max_element(dfStalls.begin(), dfStalls.end()));
    std::printf("load/floor: %.2fx (target <= 1.5x)   longest UI-thread gap: %.1f ms (target < 16 ms; an idle event loop"
                " here: %.1f ms)\n",
                load / floor, worstStall, *std::max_element(idleStalls.begin(), idleStalls.end()));
    return correct ? 0 : 2;
}
