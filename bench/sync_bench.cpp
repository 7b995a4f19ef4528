// Mirrors a generated catalogue of works from the stand-in into an empty shop folder, then runs
// the same payload again on the full folder, and compares both with a plain four-way parallel
// download of the same addresses (the floor that the four-slot download gate allows) and with
// the sRGB conversions alone on the same pool: the first mirror cannot end before either would.
//
// The stand-in runs on a thread of its own, keeps its connections open as the shop's media store
// does, and serves JPEGs of a realistic weight for the width asked (about 100 KB per megapixel);
// one image in ten carries a wide-gamut profile, and the sRGB handler is registered as the
// program registers it. During each mirror a 10 ms timer on the UI thread measures how late the
// event loop lets it fire: the worst stall a user would feel.
//
// Each size runs in a process of its own (a fresh shop folder and heap), then once more through
// a stand-in paced as a shop's line (100 Mbit/s shared by all connections, 20 ms before each
// answer), where the first mirror is compared with the plain download through the same line.
//
// Each size runs a few rounds (first mirror, plain download, second mirror) in fresh shop folders,
// and the closing line gives the middle round's figures.
//
//   sync_bench [sizes=100,300,1000,3000] [details=6] [paced-works=300] [rounds=3]
//   sync_bench --one works details rounds [--paced]      one size, as the runs above start it
#include "bench_images.h"
#include "bench_loop.h"
#include "channel_handler_registration.h"
#include "commons/event_bus.h"
#include "commons/net/media_download_service.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "threaded_standin.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct RunResult
{
    double seconds = 0;
    int files = 0;
    int requests = 0;
    long maxRssKb = 0;
    qint64 worstStallMs = 0;
    // How busy the download gate's four slots were: the mean number held over the run, and
    // the share of samples with a free slot and nobody waiting for one (the sync asked for
    // nothing more at that moment).
    double meanSlotsBusy = -1;
    double uiCpuSeconds = 0; // CPU time of the UI thread during the run
    double starvedShare = 0;
    // How long a request held its slot on average, from the slot's grant to its release (for the
    // plain download: from the request to its end): what the hand-offs between threads add to
    // a transfer shows here.
    double slotMsPerRequest = -1;
    // CLOCK_MONOTONIC at the start and end of the run, so a profile taken with that clock
    // (perf record -k CLOCK_MONOTONIC) can be cut to the run.
    double monotonicStart = 0;
    double monotonicEnd = 0;
};

// Loopback connections still in TIME_WAIT (an earlier run's, for a minute after it): with tens of
// thousands of them every new connection searches longer for a free port, and each figure of
// this run would come out slower.
int connectionsInTimeWait()
{
    int count = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[3] == "06")
                ++count;
        }
    }
    return count;
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How late a 10 ms timer on the UI thread fires, worst case since the last reset.
class StallMeter
{
public:
    StallMeter()
    {
        _timer.setInterval(10);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _worst = std::max(_worst, _sinceTick.elapsed() - 10);
            _sinceTick.start();
        });
    }
    void start()
    {
        _worst = 0;
        _sinceTick.start();
        _timer.start();
    }
    qint64 stop()
    {
        _timer.stop();
        return _worst;
    }

private:
    QTimer _timer;
    QElapsedTimer _sinceTick;
    qint64 _worst = 0;
};

// Samples the gate every 5 ms on the UI thread.
class SlotSampler
{
public:
    SlotSampler()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const ConcurrencyGate::Stats now = MediaDownloadService::instance().gate().stats();
            ++_samples;
            if (now.active < now.maxConcurrent && now.queued == 0)
                ++_starved;
        });
    }
    void start()
    {
        _samples = _starved = 0;
        _busyAtStart = MediaDownloadService::instance().gate().stats().busySlotMs;
        _timer.start();
    }
    void stopInto(RunResult &r)
    {
        _timer.stop();
        const qint64 busy = MediaDownloadService::instance().gate().stats().busySlotMs - _busyAtStart;
        r.meanSlotsBusy = r.seconds > 0 ? double(busy) / (r.seconds * 1000.0) : 0;
        r.starvedShare = _samples > 0 ? double(_starved) / _samples : 0;
        _busyMs = busy;
    }

    // Slot-milliseconds held during the last run.
    qint64 busyMs() const { return _busyMs; }

private:
    QTimer _timer;
    int _samples = 0;
    int _starved = 0;
    qint64 _busyAtStart = 0;
    qint64 _busyMs = 0;
};

// The catalogue: count works, each a cover and detailCount detail photos; every image is served
// in the three widths the sync asks for, and every tenth one is wide-gamut.
struct Catalogue
{
    Json works = Json::array();
    int images = 0;
    int wideImages = 0;
    QSet<QString> widePaths; // address paths served with a wide-gamut profile
};

Catalogue serveCatalogue(ShopStandin &server, int count, int detailCount)
{
    const BenchPhotoSizes photos;
    Catalogue catalogue;
    const QString base = server.baseUrl();
    const auto serve = [&](const QString &path) {
        const bool isWide = BenchPhotoSizes::isWide(catalogue.images);
        server.serveFileSizes('/' + path, photos.sizesOf(catalogue.images), "image/jpeg");
        if (isWide)
            catalogue.widePaths.insert('/' + path);
        ++catalogue.images;
        catalogue.wideImages += isWide ? 1 : 0;
        return toStd(base + path);
    };
    for (int n = count; n >= 1; --n) {
        const QString folder = QStringLiteral("media/bench/%1/").arg(n);
        Json details = Json::array();
        const std::string cover = serve(folder + QStringLiteral("cover.jpg"));
        for (int d = 1; d <= detailCount; ++d)
            details.push_back(Json{{"url", serve(folder + QStringLiteral("d%1.jpg").arg(d))}, {"width", "2250"}, {"height", "1500"}});
        catalogue.works.push_back(Json{{"id", std::to_string(n)},     {"name", "作品"},          {"cover_webp", cover},
                                       {"cover2_webp", ""},           {"cover3_webp", ""},        {"cover4_webp", ""},
                                       {"images_webps", details.dump()}, {"videourl", ""},        {"videoname", ""},
                                       {"videoimgsrc", ""},           {"isvideoworks", "0"}});
    }
    return catalogue;
}

QList<StandinRequest> requestsOf(ShopStandin &server)
{
    return server.requests(); // the log is safe to read from any thread
}

// Writes out what the runs before left in the page cache: a run's own flushes (the mirror's data
// files and photos) would otherwise wait for the gigabytes an earlier run wrote, and the figure
// would measure the order of the runs.
void settleDisk()
{
    ::sync();
}

RunResult mirror(SyncEngine &engine, ShopStandin &server, const Json &payload, const QString &imagedatas)
{
    QMetaObject::invokeMethod(&server, [&server] { server.clearRequests(); }, Qt::BlockingQueuedConnection);
    settleDisk();
    StallMeter stalls;
    SlotSampler slots;
    const double cpuAtStart = threadCpuSeconds();
    const double monotonicStart = monotonicSeconds();
    QElapsedTimer timer;
    timer.start();
    stalls.start();
    slots.start();
    bus().emit(QStringLiteral("uploadWorks"), payload);
    bench::runUntil([&] { return !engine.works().busy(); });
    RunResult r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.monotonicStart = monotonicStart;
    r.monotonicEnd = monotonicSeconds();
    r.worstStallMs = stalls.stop();
    slots.stopInto(r);
    r.uiCpuSeconds = threadCpuSeconds() - cpuAtStart;
    r.files = bench::countFiles(imagedatas);
    r.requests = int(requestsOf(server).size());
    if (r.requests > 0)
        r.slotMsPerRequest = double(slots.busyMs()) / r.requests;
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
    qint64 heldNs = 0;
    std::function<void()> startNext = [&] {
        while (running < 4 && next < urls.size()) {
            const int index = next++;
            ++running;
            QNetworkReply *reply = network.get(QNetworkRequest(QUrl(urls[index])));
            auto file = std::make_shared<QFile>(folder + QStringLiteral("/%1").arg(index));
            QElapsedTimer held;
            held.start();
            file->open(QIODevice::WriteOnly);
            QObject::connect(reply, &QIODevice::readyRead, [reply, file] { file->write(reply->readAll()); });
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, file, held] {
                file->write(reply->readAll());
                heldNs += held.nsecsElapsed();
                file->close();
                reply->deleteLater();
                --running;
                ++done;
                startNext();
            });
        }
    };
    settleDisk();
    const double cpuAtStart = threadCpuSeconds();
    const double monotonicStart = monotonicSeconds();
    QElapsedTimer timer;
    timer.start();
    startNext();
    bench::runUntil([&] { return done == urls.size(); });
    RunResult r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.monotonicStart = monotonicStart;
    r.monotonicEnd = monotonicSeconds();
    r.uiCpuSeconds = threadCpuSeconds() - cpuAtStart;
    r.files = bench::countFiles(folder);
    r.requests = int(urls.size());
    if (r.requests > 0)
        r.slotMsPerRequest = double(heldNs) / 1e6 / r.requests;
    r.maxRssKb = maxRssKb();
    return r;
}

// The sRGB conversions alone: every wide-gamut file the mirror converted (the plain download's
// copies of the same bytes) sent to the handler at once, as many at a time as it runs. The first
// mirror cannot end before these would, whatever the transfers cost.
double conversionsAlone(const QStringList &files)
{
    settleDisk();
    int done = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        [](QString path, int &finished) -> QCoro::Task<> {
            co_await ImageSrgbNormalizer::normalizeFile(path);
            ++finished;
        }(file, done);
    }
    bench::runUntil([&] { return done == files.size(); });
    return double(timer.nsecsElapsed()) / 1e9;
}

void print(const char *what, const RunResult &r, bool withStall)
{
    std::printf("%-34s %8.3f s  %6d files  %5d requests  peak rss %7.1f MiB  UI thread cpu %6.3f s", what, r.seconds,
                r.files, r.requests, double(r.maxRssKb) / 1024.0, r.uiCpuSeconds);
    if (withStall)
        std::printf("  worst UI stall %4lld ms", static_cast<long long>(r.worstStallMs));
    if (r.meanSlotsBusy >= 0 && r.requests > 0)
        std::printf("  slots busy %.2f of 4, starved %.0f %% of the time", r.meanSlotsBusy, 100.0 * r.starvedShare);
    if (r.slotMsPerRequest >= 0)
        std::printf("  slot held %.3f ms a request", r.slotMsPerRequest);
    std::printf("\n");
}

// One size in this process: prints the figures and the line a script compares.
// "1.21 1.09 1.35": one figure of each round.
std::string listed(const std::vector<double> &values)
{
    std::string text;
    for (double value : values) {
        char figure[32];
        std::snprintf(figure, sizeof figure, text.empty() ? "%.2f" : " %.2f", value);
        text += figure;
    }
    return text;
}

int runOne(int workCount, int detailCount, int rounds, bool paced)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestrova-bench-XXXXXX"));
    const QString root = home.path();
    bench::useHomeFolder(root);

    registerChannelHandlers(ChannelRegistry::instance(), ownChannelPlugins());
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench1"));
    SharedHelper::setString(QStringLiteral("imagesize_desk"), QStringLiteral("2250"));

    // The server lives on its own thread; it is set up there and only its request log is read
    // from here.
    Catalogue catalogue;
    ThreadedStandin standin([&](ShopStandin &server) {
        server.setKeepAlive(true);
        if (paced)
            server.setPacedLine(100'000'000 / 8, 20);
        catalogue = serveCatalogue(server, workCount, detailCount);
    });
    if (standin.port() == 0) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    ShopStandin *server = standin.server();
    const Json payload{{"works", catalogue.works}, {"fetchComplete", true}};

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
    // The program logs into the shop folder from its start, so every sync it runs does too.
    const QString logShop = QCoro::waitFor(resolveShopDataDirectory());
    QCoro::waitFor(AppLogger::initFileSink(logShop, QStringLiteral("bench"), QStringLiteral("sync-bench")));

    if (const int waiting = connectionsInTimeWait(); waiting > 1000)
        std::printf("note: %d loopback connections of an earlier run are still in TIME_WAIT; figures wait on a free "
                    "port more than usual (run again a minute after the last run)\n",
                    waiting);
    std::printf("catalogue: %d works x (1 cover + %d detail images) = %d images, %d wide-gamut; stand-in on its own thread%s; "
                "%d rounds\n",
                workCount, detailCount, catalogue.images, catalogue.wideImages,
                paced ? ", paced as a shop's line (100 Mbit/s shared, 20 ms before each answer)" : "", rounds);

    std::vector<double> firstVsMax, secondPct, uiCpuPerWork;
    qint64 worstStall = 0;
    int secondRequests = 0;
    bool complete = true;
    double converting = -1;
    for (int round = 1; round <= rounds; ++round) {
        // Each round mirrors into a shop folder of its own, as a first sync of a new shop does.
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench%1").arg(round));
        const QString shopDir = QCoro::waitFor(resolveShopDataDirectory());
        const QString imagedatas = shopDir + QStringLiteral("/imagedatas");
        const QString plainFolder = root + QStringLiteral("/plain%1").arg(round);
        std::printf("-- round %d\n", round);

        const RunResult first = mirror(engine, *server, payload, imagedatas);
        QStringList urls;
        QList<int> wideRequests;
        for (const StandinRequest &request : requestsOf(*server)) {
            if (catalogue.widePaths.contains(request.path))
                wideRequests << int(urls.size());
            urls << server->baseUrl() + request.path.mid(1) + (request.query.isEmpty() ? QString() : '?' + request.query);
        }
        const RunResult floor = plainParallel(urls, plainFolder);
        complete = complete && first.files == urls.size();
        print("first mirror (empty shop folder)", first, true);
        if (paced) {
            print("plain 4-way download, same URLs", floor, false);
            firstVsMax.push_back(first.seconds / floor.seconds);
            std::printf("first / plain: %.2fx (goal <= 1.05)\n", firstVsMax.back());
        } else {
            const RunResult second = mirror(engine, *server, payload, imagedatas);
            if (converting < 0) {
                QStringList wideFiles;
                for (int index : wideRequests)
                    wideFiles << plainFolder + QStringLiteral("/%1").arg(index);
                converting = conversionsAlone(wideFiles);
            }
            const double larger = std::max(floor.seconds, converting);
            print("second mirror (full shop folder)", second, true);
            print("plain 4-way download, same URLs", floor, false);
            std::printf("%-34s %8.3f s  = %.2fx the plain download\n", "sRGB conversions alone (round 1)", converting,
                        converting / floor.seconds);
            firstVsMax.push_back(first.seconds / larger);
            secondPct.push_back(100.0 * second.seconds / first.seconds);
            uiCpuPerWork.push_back(1000.0 * first.uiCpuSeconds / workCount);
            worstStall = std::max({worstStall, first.worstStallMs, second.worstStallMs});
            secondRequests += second.requests;
            std::printf("first / larger of plain and conversions: %.2fx (goal <= 1.15)   second/first: %.1f %% (goal <= 2 %%, "
                        "no request: %s)   worst stall: %lld / %lld ms (goal <= 50)\n",
                        firstVsMax.back(), secondPct.back(), second.requests == 0 ? "yes" : "no",
                        static_cast<long long>(first.worstStallMs), static_cast<long long>(second.worstStallMs));
            std::printf("monotonic windows (s): first %.6f,%.6f  second %.6f,%.6f  plain %.6f,%.6f\n", first.monotonicStart,
                        first.monotonicEnd, second.monotonicStart, second.monotonicEnd, floor.monotonicStart,
                        floor.monotonicEnd);
        }
        // The next round starts on an emptied disk cache, as this one did.
        QDir(imagedatas).removeRecursively();
        QDir(plainFolder).removeRecursively();
    }
    std::printf("(peak rss is the process's high-water mark so far, as getrusage reports it)\n");
    // The ratios are the middle round's: a shared machine slows one mirror or one plain download
    // now and then, and a single pair would show that rather than the sync.
    std::printf("rounds first_vs_max %s\n", listed(firstVsMax).c_str());
    if (paced) {
        std::printf("paced works=%d first_vs_plain=%.2f\n", workCount, bench::median(firstVsMax));
        return complete ? 0 : 2;
    }
    std::printf("rounds second_pct %s\n", listed(secondPct).c_str());
    std::printf("works=%d first_vs_max=%.2f second_pct=%.1f second_requests=%d stall_ms=%lld ui_cpu_ms_per_work=%.1f\n",
                workCount, bench::median(firstVsMax), bench::median(secondPct), secondRequests,
                static_cast<long long>(worstStall), bench::median(uiCpuPerWork));
    return complete && secondRequests == 0 ? 0 : 2;
}

// Runs one size in a child process and passes its output on; false when it failed.
bool runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted() || !child.waitForFinished(-1))
        return false;
    std::fflush(stdout);
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headlessUnlessAsked();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kestrova"));
    const QStringList args = QCoreApplication::arguments().mid(1);

    if (!args.isEmpty() && args.first() == QLatin1String("--one")) {
        const int works = args.value(1, QStringLiteral("300")).toInt();
        const int details = args.value(2, QStringLiteral("6")).toInt();
        const int rounds = std::max(1, args.value(3, QStringLiteral("3")).toInt());
        return runOne(works, details, rounds, args.contains(QStringLiteral("--paced")));
    }

    const QStringList sizes = args.value(0, QStringLiteral("100,300,1000,3000")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString details = args.value(1, QStringLiteral("6"));
    const QString pacedWorks = args.value(2, QStringLiteral("300"));
    const QString rounds = args.value(3, QStringLiteral("3"));
    bool ok = true;
    for (const QString &size : sizes) {
        std::printf("\n== %s works\n", qPrintable(size));
        std::fflush(stdout);
        ok = runChild({QStringLiteral("--one"), size, details, rounds}) && ok;
    }
    if (pacedWorks.toInt() > 0) {
        std::printf("\n== %s works through a paced line\n", qPrintable(pacedWorks));
        std::fflush(stdout);
        ok = runChild({QStringLiteral("--one"), pacedWorks, details, rounds, QStringLiteral("--paced")}) && ok;
    }
    return ok ? 0 : 2;
}
