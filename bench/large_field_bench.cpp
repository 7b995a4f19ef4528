// A data file with one field of 50 MB, as a damaged or hostile catalogue may hold: the longest
// time the UI thread does not answer while a screen that reads the file opens, against the floor
// of the same event loop idling (its longest tick), for
//  - the brand page on "-1images.dat", the field in a record's unread field and in its title;
//  - the price and film pages on "-3images.dat" and "-4images.dat", the field in a store's name,
//    which names its tab;
//  - the download center on "-5images.dat", the field in a shop type's unread field and in its
//    name (the center also counts "-1images.dat" with its field);
//  - an id of 50 MB: a record's in the brand and new-product files, a store's in the price and
//    film files, a shop type's in "-5images.dat", a list's in "-collect.dat" (查看清单);
//  - the local lists screen on a list whose name is of 50 MB;
// and, with the stand-in on its own thread, the longest UI stall while the session probe and the
// update check each get a reply of 48 MB.
// Target: every stall under 100 ms.
//
//   large_field_bench [runs=2] [only the rows whose name holds this text]
#include "bench_loop.h"
#include "bench_navigator.h"
#include "ui_stall_watch.h"

#include "commons/json_util.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"
#include "commons/net/dio_client.h"
#include "features/downloads/down_load.h"
#include "features/lists/qing_list_screen.h"
#include "features/media/about_us.h"
#include "provider/common_datas.h"
#include "threaded_standin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

constexpr qsizetype kFieldBytes = 50 * 1024 * 1024;
constexpr qsizetype kReplyFieldBytes = 48 * 1024 * 1024;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A record list whose record `at` carries the huge field under key; written without building the
// text of 50 MB as a JSON value first.
QByteArray withHugeField(const QByteArray &before, const QByteArray &key, const QByteArray &after)
{
    QByteArray text;
    text.reserve(kFieldBytes + before.size() + after.size() + 64);
    text += before;
    text += "\"" + key + "\":\"";
    text += QByteArray(kFieldBytes, 'x');
    text += "\"";
    text += after;
    return text;
}

QByteArray brandList(const QByteArray &hugeKey)
{
    const QByteArray plain = R"({"id":"1","title":"品牌一","url1000":"1000_c.jpg"},{"id":"2","title":"品牌二","url1000":"1000_c.jpg"},)";
    QByteArray third = R"({"id":"3","title":"品牌三","url1000":"1000_c.jpg",)";
    if (hugeKey == "title")
        third = R"({"id":"3","url1000":"1000_c.jpg",)";
    else if (hugeKey == "id")
        third = R"({"title":"品牌三","url1000":"1000_c.jpg",)";
    return withHugeField("[" + plain + third, hugeKey, "}]");
}

// A store list whose first store has the huge field under hugeKey (its name or its id); its one
// item has a cover name.
QByteArray storeList(const QByteArray &itemsKey, const QByteArray &hugeKey = "storename")
{
    const QByteArray key = "\"" + itemsKey + "\":";
    const QByteArray start = hugeKey == "storeid" ? QByteArray(R"([{"storename":"城西店",)") : QByteArray(R"([{"storeid":"1",)");
    return withHugeField(start, hugeKey,
                         "," + key + R"([{"id":"31","title":"套餐","url1000":"1000_t.jpg"}]},{"storeid":"2","storename":"城东店",)"
                             + key + "[]}]");
}

QByteArray treeList(const QByteArray &hugeKey)
{
    QByteArray start = R"([{"id":7,"name":"婚纱","child":[{"id":"71","name":"外景","workids":"w1"}],)";
    if (hugeKey == "name")
        start = R"([{"id":7,"child":[{"id":"71","name":"外景","workids":"w1"}],)";
    else if (hugeKey == "id")
        start = R"([{"name":"婚纱","child":[{"id":"71","name":"外景","workids":"w1"}],)";
    return withHugeField(start, hugeKey, R"(},{"id":8,"name":"儿童","child":[]}])");
}

// The local lists with the huge field under hugeKey (the id or the name) in the first list.
QByteArray collectList(const QByteArray &hugeKey)
{
    const QByteArray start = hugeKey == "id" ? QByteArray(R"([{"name":"清单一","collectId":"","details":["w1"],)")
                                             : QByteArray(R"([{"id":"1700000000001","collectId":"","details":["w1"],)");
    return withHugeField(start, hugeKey, R"(},{"id":"1700000000002","name":"清单二","collectId":"","details":[]}])");
}

// A reply of the given prefix, a text of 48 MB and the suffix, as a server gone wrong may send.
QByteArray hugeReply(const QByteArray &before, const QByteArray &after)
{
    QByteArray body;
    body.reserve(kReplyFieldBytes + before.size() + after.size());
    body += before;
    body += QByteArray(kReplyFieldBytes, 'x');
    body += after;
    return body;
}

// The longest tick of the bare event loop over a while: what the UI thread's own noise allows.
double floorMs()
{
    UiStallWatch watch;
    QElapsedTimer idle;
    idle.start();
    UiStallWatch::spin([&] { return idle.elapsed() > 500; });
    return watch.longestMs();
}

// The longest UI stall from opening the screen of target until opened(screen) holds and a moment
// after (its rebuild and first paint count too), the worst of runs.
double longestStallOpening(Navigator *navigator, const RouteTarget &target, int runs,
                           const std::function<bool(QWidget *)> &opened)
{
    double longest = 0;
    for (int run = 0; run < runs; ++run) {
        navigator->pushAndRemoveAll(QStringLiteral("blank"), new QWidget);
        UiStallWatch::spin([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return navigator->routes().size() == 1;
        });
        UiStallWatch watch;
        navigator->pushAndRemoveAll(target.routeName, target.build());
        QWidget *screen = navigator->currentRoute()->widget();
        UiStallWatch::spin([&] { return opened(screen); });
        QElapsedTimer settle;
        settle.start();
        UiStallWatch::spin([&] { return settle.elapsed() > 300; });
        longest = std::max(longest, watch.longestMs());
    }
    return longest;
}

// The longest UI stall from starting request until it has ended and a moment after, the worst of
// runs.
double longestStallAwaiting(const std::function<QCoro::Task<>()> &request, int runs)
{
    double longest = 0;
    for (int run = 0; run < runs; ++run) {
        UiStallWatch watch;
        bool done = false;
        auto awaiting = [&]() -> QCoro::Task<> {
            QCoro::Task<> requesting = request();
            co_await std::move(requesting);
            done = true;
        };
        QCoro::Task<> task = awaiting();
        UiStallWatch::spin([&] { return done; });
        QElapsedTimer settle;
        settle.start();
        UiStallWatch::spin([&] { return settle.elapsed() > 300; });
        longest = std::max(longest, watch.longestMs());
    }
    return longest;
}

bool listsLoaded(QWidget *screen) { return static_cast<QingListScreen *>(screen)->loadsDone() > 0; }

} // namespace

int main(int argc, char **argv)
{
    bench::PrivateHome home;
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    const int runs = bench::argOr(argc, argv, 1, 2);
    // Only the rows whose name holds this text (all when absent), to profile one of them.
    const std::string only = argc > 2 ? argv[2] : "";
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("bench"));
    const QString shop = QCoro::waitFor(resolveShopDataDirectory());
    QDir().mkpath(shop + QStringLiteral("/imagedatas/-1_1"));
    commonDatas::instance().changeHomeMenu("品牌介绍", "BRAND", "新品", "NEW", "作品", "WORKS", "价目表", "PRICE", "微电影",
                                           "FILMS", 1, 0, 0, 0, 0);

    QWidget window;
    Navigator *navigator = bench::fillWithNavigator(window, QSize(1440, 900));
    window.show();

    const double floor = floorMs();
    std::printf("floor: longest tick of the idle event loop %.1f ms\n", floor);
    double worst = 0;
    // Writes the row's file and measures it, unless the row is left out.
    const auto row = [&](const std::string &what, const std::function<void()> &prepare, const std::function<double()> &stall) {
        if (!only.empty() && what.find(only) == std::string::npos)
            return;
        prepare();
        const double longest = stall();
        worst = std::max(worst, longest);
        std::printf("%s: longest UI stall %.1f ms, floor %.1f ms, ratio %.1f (target < 100 ms)\n", what.c_str(), longest,
                    floor, longest / std::max(floor, 0.1));
    };
    const auto opening = [&](const RouteTarget &target, const std::function<bool(QWidget *)> &opened) {
        return [&, target, opened] { return longestStallOpening(navigator, target, runs, opened); };
    };
    const auto writing = [&](const QString &file, const QByteArray &bytes) {
        return [&, file, bytes] { writeFile(shop + u'/' + file, bytes); };
    };

    const auto mediaLoaded = [](QWidget *widget) { return static_cast<MediaPageFrame *>(widget)->isLoaded(); };
    for (const QByteArray key : {QByteArray("story"), QByteArray("title"), QByteArray("id")})
        row("brand page, 50 MB in \"-1images.dat\" " + key.toStdString(), writing("-1images.dat", brandList(key)),
            opening(ScreenTargets::aboutUs(), mediaLoaded));
    row("new-products page, 50 MB in \"-2images.dat\" id", writing("-2images.dat", brandList("id")),
        opening(ScreenTargets::newProducts(), mediaLoaded));
    // The price and film pages read the brand file too.
    writeFile(shop + QStringLiteral("/-1images.dat"), brandList("story"));
    const struct
    {
        const char *file;
        const char *itemsKey;
        RouteTarget target;
        const char *page;
    } storePages[] = {{"-3images.dat", "taocans", ScreenTargets::price(), "price page"},
                      {"-4images.dat", "mvs", ScreenTargets::filmVideo(), "film page"}};
    for (const QByteArray key : {QByteArray("storename"), QByteArray("storeid")}) {
        for (const auto &page : storePages)
            row(std::string(page.page) + ", 50 MB in \"" + page.file + "\" " + key.toStdString(),
                writing(QString::fromLatin1(page.file), storeList(page.itemsKey, key)), opening(page.target, mediaLoaded));
    }
    for (const QByteArray key : {QByteArray("intro"), QByteArray("name"), QByteArray("id")})
        row("download center, 50 MB in \"-5images.dat\" " + key.toStdString(), writing("-5images.dat", treeList(key)),
            opening(ScreenTargets::downLoad(), [](QWidget *widget) {
                auto *screen = static_cast<DownLoad *>(widget);
                return screen->loadsFinished() > 0 && !screen->groupsLoading();
            }));
    for (const QByteArray key : {QByteArray("id"), QByteArray("name")})
        row("local lists (查看清单), 50 MB in \"-collect.dat\" " + key.toStdString(),
            writing("-collect.dat", collectList(key)), opening(ScreenTargets::qingDan(), listsLoaded));
    navigator->pushAndRemoveAll(QStringLiteral("blank"), new QWidget);

    // Replies of 48 MB from a server on its own thread, as the shop's server is another process.
    ThreadedStandin standin([](ShopStandin &server) {
        server.script("login", "checksession").replyRaw(hugeReply(R"({"code":"1","msg":")", R"("})"), "application/json");
        server.script("version", "checkvostel")
            .replyRaw(hugeReply(R"({"code":"1","data":{"version_mac":"26.09.29","url":"","message":")", R"("}})"),
                      "application/json");
    });
    DioClient::setServerUrlForTests(QStringLiteral("http://127.0.0.1:%1/").arg(standin.port()));
    SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
    SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("bench-token"));
    SharedHelper::setString(QStringLiteral("username"), QStringLiteral("bench"));
    row("session probe, reply of 48 MB", [] {}, [&] {
        return longestStallAwaiting([]() -> QCoro::Task<> {
            QCoro::Task<bool> probing = DioClient::probeSessionAndKick(false);
            co_await std::move(probing);
        }, runs);
    });
    row("update check, reply of 48 MB", [] {}, [&] {
        return longestStallAwaiting([]() -> QCoro::Task<> {
            DioClient client;
            QCoro::Task<PostResult> checking = client.postCheckUpdate(QStringLiteral("bench"));
            co_await std::move(checking);
        }, runs);
    });
    std::printf("worst: %.1f ms (target < 100 ms)\n", worst);
    navigator->pushAndRemoveAll(QStringLiteral("blank"), new QWidget);
    return 0;
}
