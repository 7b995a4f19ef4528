// The program's resident memory through a shop's first sync: the sign-in screen shown as the
// program shows it, then a salesperson signs in through that screen against the stand-in, Home
// opens and mirrors a catalogue of photo works of a realistic weight into an empty shop folder;
// then the program rests on Home for a few seconds.
//
// Three figures: the sign-in screen's resident size (the floor), the peak through the sync
// (sampled every 5 ms on a thread of its own, and the kernel's high-water mark reset once the
// floor is read), and the resident size at rest on Home after the sync has ended, split into
// anonymous memory (heaps, stacks) and mapped files (the code and fonts loaded on the way).
//
// The stand-in runs on a thread of its own in this process and serves its catalogue before the
// floor is read, so what it holds counts in the floor and not in the growth.
//
//   memory_bench [works=300] [details=6] [rest-seconds=5]
//   KESTROVA_BENCH_HEAP=default memory_bench    the allocator left as it comes, to compare
#include "bench_images.h"
#include "bench_loop.h"
#include "channel_handler_registration.h"
#include "commons/net/dio_client.h"
#include "commons/platform/method_channel.h"
#include "commons/ui/image_cache.h"
#include "commons/ui/navigator.h"
#include "demo_accounts.h"
#include "demo_catalogue.h"
#include "features/signin/login.h"
#include "main/app_main.h"
#include "main/my_app.h"
#include "main/my_app_state.h"
#include "main_window.h"
#include "process_heap.h"
#include "sync/catelogo_sync.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_image_sync.h"
#include "sync/index_video_sync.h"
#include "sync/price_list_sync.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"
#include "threaded_standin.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

// "VmRSS" or "VmHWM" of this process in MiB.
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Lets the kernel's high-water mark start again from the present resident size; false where
// the kernel does not allow it.
bool resetHighWaterMark()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The largest resident size seen by a thread that reads it every 5 ms.
class PeakSampler
{
public:
    PeakSampler()
        : _thread([this] {
              while (!_stop.load()) {
                  const double now = statusMiB("VmRSS");
                  double seen = _peak.load();
                  while (now > seen && !_peak.compare_exchange_weak(seen, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~PeakSampler()
    {
        _stop = true;
        _thread.join();
    }
    double peak() const { return _peak.load(); }

private:
    std::atomic<bool> _stop{false};
    std::atomic<double> _peak{0};
    std::thread _thread;
};

// The demo shop with its works replaced by count generated ones, each a cover and detailCount
// detail photos of 2250 × 1500, served in the widths the sync asks for as JPEGs of a real
// photo's weight.
void serveShop(ShopStandin &server, int count, int detailCount)
{
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.generateWorks(count, detailCount);
    for (Json &work : catalogue.works) {
        Json details = Json::parse(work["images_webps"].get<std::string>());
        for (Json &detail : details) {
            detail["width"] = "2250";
            detail["height"] = "1500";
        }
        work["images_webps"] = details.dump();
    }
    catalogue.install(server);
    catalogue.installCatalogueParts(server);
    catalogue.installWorks(server);

    const BenchPhotoSizes photos;
    int served = 0;
    for (const DemoCatalogue::MediaFile &file : catalogue.worksMedia)
        server.serveFileSizes(QLatin1Char('/') + file.path, photos.sizesOf(served++), "image/jpeg");
}

template <typename T>
T *named(const QWidget *root, const char *name)
{
    return root->findChild<T *>(QLatin1String(name));
}

bool anySyncBusy(SyncEngine &sync)
{
    return sync.homeImages().busy() || sync.indexVideo().busy() || sync.catelogo().busy() || sync.aboutUs().busy()
           || sync.xinpin().busy() || sync.works().busy() || sync.priceList().busy() || sync.films().busy();
}

} // namespace

int main(int argc, char **argv)
{
    // As the program starts; KESTROVA_BENCH_HEAP=default leaves the allocator as it comes, to
    // compare.
    if (qgetenv("KESTROVA_BENCH_HEAP") != "default")
        ProcessHeap::configure();
    bench::headlessUnlessAsked();
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestrova-memory-XXXXXX"));
    const QString root = home.path();
    bench::useHomeFolder(root);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    QApplication::setApplicationDisplayName(QStringLiteral("星屿"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    const int works = args.value(0, QStringLiteral("300")).toInt();
    const int details = args.value(1, QStringLiteral("6")).toInt();
    const int restSeconds = args.value(2, QStringLiteral("5")).toInt();

    ThreadedStandin standin([&](ShopStandin &server) {
        server.setKeepAlive(true);
        serveShop(server, works, details);
    });
    if (standin.port() == 0) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    DioClient::setServerUrlForTests(standin.server()->baseUrl());

    // The program's start, as host/main.cpp makes it.
    MainWindow window;
    registerChannelHandlers(ChannelRegistry::instance());
    appMain(&window);

    Login *login = nullptr;
    if (!bench::spinUntil(
            [&] {
                login = window.findChild<Login *>();
                return login && login->formShown();
            },
            30000)) {
        std::fprintf(stderr, "the sign-in form did not show\n");
        return 1;
    }
    bench::spinFor(2000); // the screen settles: fonts, backdrop, first paints
    const double signIn = statusMiB("VmRSS");
    const double signInAnon = statusMiB("RssAnon");
    const double signInFile = statusMiB("RssFile");
    const bool hwmReset = resetHighWaterMark();

    const DemoAccount &account = DemoAccount::all().front();
    const auto type = [&](const char *name, const char *text) {
        auto *input = named<QLineEdit>(login, name);
        input->setText(QString::fromUtf8(text));
    };
    std::printf("catalogue: %d works x (1 cover + %d detail images) = %d images of 2250 x 1500; window %dx%d\n", works,
                details, works * (1 + details), window.width(), window.height());
    std::fflush(stdout);

    PeakSampler sampler;
    type("keynumberInput", account.keynumber);
    type("usernameInput", account.username);
    type("passwordInput", account.password);
    named<QPushButton>(login, "loginButton")->click();

    MyApp *myApp = window.findChild<MyApp *>();
    SyncEngine *sync = myApp ? myApp->state()->syncEngine() : nullptr;
    if (!sync) {
        std::fprintf(stderr, "no sync engine\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    if (!bench::spinUntil([&] { return sync->works().busy(); }, 60000)) {
        std::fprintf(stderr, "the works sync did not start (route %s)\n",
                     qPrintable(Navigator::global() ? Navigator::global()->currentRouteName() : QString()));
        return 1;
    }
    bench::runUntil([&] { return !anySyncBusy(*sync); });
    const double syncSeconds = double(clock.elapsed()) / 1000.0;
    const QString route = Navigator::global() ? Navigator::global()->currentRouteName() : QString();
    bench::spinFor(restSeconds * 1000);
    const double rest = statusMiB("VmRSS");
    const double restAnon = statusMiB("RssAnon");
    const double restFile = statusMiB("RssFile");
    const double peak = std::max(sampler.peak(), hwmReset ? statusMiB("VmHWM") : 0.0);

    const QString documents = root + QStringLiteral("/Documents");
    std::printf("first sync: %.1f s, %d files in the documents folder, route after it: %s\n", syncSeconds,
                bench::countFiles(documents), qPrintable(route));
    std::printf("image cache: %lld bytes in %d images\n", static_cast<long long>(ImageCache::instance().currentSizeBytes()),
                ImageCache::instance().currentSize());
    std::printf("rss sign-in %.1f MiB  peak through the sync %.1f MiB (+%.1f)  at rest on Home %.1f MiB (+%.1f)%s\n",
                signIn, peak, peak - signIn, rest, rest - signIn,
                hwmReset ? "" : "  (high-water mark not reset: peak from samples only)");
    std::printf("of which anonymous (heaps, stacks) %.1f -> %.1f MiB, mapped files (code, fonts) %.1f -> %.1f MiB\n",
                signInAnon, restAnon, signInFile, restFile);
    bench::measureRss("first_sync_peak", peak, signIn + 250);
    bench::measureRss("home_at_rest", rest, signIn + 150);
    std::fflush(stdout);
    // Ends here: tearing the program down is not measured.
    std::_Exit(peak <= signIn + 250 && rest <= signIn + 150 ? 0 : 2);
}
