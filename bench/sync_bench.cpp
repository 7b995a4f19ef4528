// Mirrors a generated catalogue of works from the stand-in into an empty shop folder, then runs
// the same payload again on the full folder, and compares both with a plain four-way parallel
// download of the same addresses: the floor that the four-slot download gate allows.
//
//   sync_bench [works=300] [details=6]
#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "commons/net/media_download_service.h"
#include "commons/storage/shared_helper.h"
#include "demo_catalogue.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"
#include "shop_standin.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

struct RunResult
{
    double seconds = 0;
    int files = 0;
    int requests = 0;
    long maxRssKb = 0;
};

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int countFiles(const QString &root)
{
    int n = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

RunResult mirror(SyncEngine &engine, ShopStandin &server, const Json &payload, const QString &imagedatas)
{
    server.clearRequests();
    QElapsedTimer timer;
    timer.start();
    bus().emit(QStringLiteral("uploadWorks"), payload);
    spinUntil([&] { return !engine.works().busy(); });
    RunResult r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.files = countFiles(imagedatas);
    r.requests = int(server.requests().size());
    r.maxRssKb = maxRssKb();
    return r;
}

// Four transfers at a time over the same URL list, each written to a file, nothing else.
RunResult plainParallel(const QStringList &urls, const QString &folder)
{
    QDir().mkpath(folder);
    QNetworkAccessManager network;
    int next = 0;
    int running = 0;
    int done = 0;
    std::function<void()> startNext = [&] {
        while (running < 4 && next < urls.size()) {
            const int index = next++;
            ++running;
            QNetworkReply *reply = network.get(QNetworkRequest(QUrl(urls[index])));
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, index] {
                QFile file(folder + QStringLiteral("/%1").arg(index));
                if (file.open(QIODevice::WriteOnly))
                    file.write(reply->readAll());
                reply->deleteLater();
                --running;
                ++done;
                startNext();
            });
        }
    };
    QElapsedTimer timer;
    timer.start();
    startNext();
    spinUntil([&] { return done == urls.size(); });
    RunResult r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.files = countFiles(folder);
    r.requests = int(urls.size());
    r.maxRssKb = maxRssKb();
    return r;
}

void print(const char *what, const RunResult &r, int filesHandled)
{
    std::printf("%-34s %8.3f s  %6d files  %9.1f files/s  %5d requests  peak rss %7.1f MiB\n", what, r.seconds, filesHandled,
                r.seconds > 0 ? filesHandled / r.seconds : 0.0, r.requests, double(r.maxRssKb) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestrova-bench-XXXXXX"));
    const QString root = home.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/.cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (root + "/Documents").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kestrova"));

    const int workCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300;
    const int detailCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 6;

    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    SharedHelper::setString(QStringLiteral("imagesize_desk"), QStringLiteral("2250"));
    ShopStandin server;
    if (server.start() == 0) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.generateWorks(workCount, detailCount);
    catalogue.installWorks(server);
    const Json payload{{"works", catalogue.worksPage(server.baseUrl(), 1, workCount)}, {"fetchComplete", true}};

    SyncEngine::Downloaders downloaders;
    downloaders.image = [](QString url, QString target, SyncEngine::ProgressFn progress) {
        return MediaDownloadService::instance().downloadImageWithProgress(url, target, progress);
    };
    downloaders.video = [](QString url, QString target, SyncEngine::ProgressFn progress) {
        return MediaDownloadService::instance().downloadVideoWithProgress(url, target, progress);
    };
    SyncEngine engine(downloaders, [] { return true; });
    for (const char *event : {"uploadWorks", "startWorksList", "startWorksDetail", "startWorksListOther", "startWorksDetailOther"}) {
        const QString name = QString::fromLatin1(event);
        bus().on(name, [&engine, name](const Json &p) { engine.receive(name, p); });
    }
    const QString shopDir = QCoro::waitFor(resolveShopDataDirectory());
    const QString imagedatas = shopDir + QStringLiteral("/imagedatas");

    std::printf("catalogue: %d works x (1 cover + %d detail images), stand-in at %s\n", workCount, detailCount,
                qPrintable(server.baseUrl()));
    const RunResult first = mirror(engine, server, payload, imagedatas);
    QStringList urls;
    for (const StandinRequest &request : server.requests())
        urls << server.baseUrl() + request.path.mid(1) + (request.query.isEmpty() ? QString() : '?' + request.query);
    const RunResult second = mirror(engine, server, payload, imagedatas);
    const RunResult floor = plainParallel(urls, root + QStringLiteral("/plain"));

    print("first run (empty shop folder)", first, first.files);
    print("second run (full shop folder)", second, second.files);
    print("plain 4-way download, same URLs", floor, floor.files);
    std::printf("second/first: %.1f %%   first/plain: %.2fx\n", 100.0 * second.seconds / first.seconds,
                first.seconds / floor.seconds);
    std::printf("(peak rss is the process's high-water mark so far, as getrusage reports it)\n");
    return first.files == urls.size() && second.requests == 0 ? 0 : 2;
}
