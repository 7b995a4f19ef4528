// A data file with one field of 50 MB, as a damaged or hostile catalogue may hold: the longest
// time the UI thread does not answer while a screen that reads the file opens, against the floor
// of the same event loop idling (its longest tick), for
//  - the brand page on "-1images.dat", the field in a record's unread field and in its title;
//  - the price and film pages on "-3images.dat" and "-4images.dat", the field in a store's name,
//    which names its tab;
//  - the download center on "-5images.dat", the field in a shop type's unread field and in its
//    name (the center also counts "-1images.dat" with its field).
// Target: every stall under 100 ms.
//
//   large_field_bench [runs=2]
#include "bench_loop.h"
#include "bench_navigator.h"
#include "ui_stall_watch.h"

#include "commons/json_util.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"
#include "features/downloads/down_load.h"
#include "features/media/about_us.h"
#include "provider/common_datas.h"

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
    const QByteArray third = hugeKey == "title" ? QByteArray(R"({"id":"3","url1000":"1000_c.jpg",)")
                                                : QByteArray(R"({"id":"3","title":"品牌三","url1000":"1000_c.jpg",)");
    return withHugeField("[" + plain + third, hugeKey, "}]");
}

// A store list whose first store's name is the huge field; its one item has a cover name.
QByteArray storeList(const QByteArray &itemsKey)
{
    const QByteArray key = "\"" + itemsKey + "\":";
    return withHugeField(R"([{"storeid":"1",)", "storename",
                         "," + key + R"([{"id":"31","title":"套餐","url1000":"1000_t.jpg"}]},{"storeid":"2","storename":"城东店",)"
                             + key + "[]}]");
}

QByteArray treeList(const QByteArray &hugeKey)
{
    const QByteArray start = hugeKey == "name" ? QByteArray(R"([{"id":7,"child":[{"id":"71","name":"外景","workids":"w1"}],)")
                                               : QByteArray(R"([{"id":7,"name":"婚纱","child":[{"id":"71","name":"外景","workids":"w1"}],)");
    return withHugeField(start, hugeKey, R"(},{"id":8,"name":"儿童","child":[]}])");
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

} // namespace

int main(int argc, char **argv)
{
    bench::PrivateHome home;
    bench::headlessUnlessAsked();
    QApplication app(argc, argv);
    const int runs = bench::argOr(argc, argv, 1, 2);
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
    const auto report = [&](const char *what, double stall) {
        worst = std::max(worst, stall);
        std::printf("%s: longest UI stall %.1f ms, floor %.1f ms, ratio %.1f (target < 100 ms)\n", what, stall, floor,
                    stall / std::max(floor, 0.1));
    };

    for (const QByteArray key : {QByteArray("story"), QByteArray("title")}) {
        writeFile(shop + QStringLiteral("/-1images.dat"), brandList(key));
        report(("brand page, 50 MB in \"-1images.dat\" " + key.toStdString()).c_str(),
               longestStallOpening(navigator, ScreenTargets::aboutUs(), runs,
                                   [](QWidget *page) { return static_cast<AboutUs *>(page)->isLoaded(); }));
    }
    const struct
    {
        const char *file;
        const char *itemsKey;
        RouteTarget target;
        const char *what;
    } storePages[] = {{"-3images.dat", "taocans", ScreenTargets::price(), "price page, 50 MB in \"-3images.dat\" storename"},
                      {"-4images.dat", "mvs", ScreenTargets::filmVideo(), "film page, 50 MB in \"-4images.dat\" storename"}};
    for (const auto &page : storePages) {
        writeFile(shop + u'/' + QLatin1String(page.file), storeList(page.itemsKey));
        report(page.what, longestStallOpening(navigator, page.target, runs, [](QWidget *widget) {
                   return static_cast<MediaPageFrame *>(widget)->isLoaded();
               }));
    }
    for (const QByteArray key : {QByteArray("intro"), QByteArray("name")}) {
        writeFile(shop + QStringLiteral("/-5images.dat"), treeList(key));
        report(("download center, 50 MB in \"-5images.dat\" " + key.toStdString()).c_str(),
               longestStallOpening(navigator, ScreenTargets::downLoad(), runs, [](QWidget *widget) {
                   auto *screen = static_cast<DownLoad *>(widget);
                   return screen->loadsFinished() > 0 && !screen->groupsLoading();
               }));
    }
    std::printf("worst: %.1f ms (target < 100 ms)\n", worst);
    navigator->pushAndRemoveAll(QStringLiteral("blank"), new QWidget);
    return 0;
}
