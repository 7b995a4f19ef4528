/*
 * Tests for the two live download pages, the queue board and the per-category details page. Each
 * page gets its entries from a `FakeLoader` and takes `downloadProgress` events from the bus into
 * its live state. It then redraws its list rows once per `kProgressRedrawMs` throttle. Each test
 * shows the page and waits for `loading()` to clear before it emits events or reads rows, because
 * rows exist only after the first load. The last test runs a real `SyncEngine` download against
 * the `StandinFixture` HTTP server and samples the board's pill as it changes.
 */
#include "commons/event_bus.h"
#include "commons/net/media_download_service.h"
#include "commons/storage/data_files.h"
#include "features/downloads/download_center_back_button.h"
#include "features/downloads/download_center_page_header.h"
#include "features/downloads/download_details_page.h"
#include "features/downloads/download_entry_list_view.h"
#include "features/downloads/download_progress_strip.h"
#include "features/downloads/download_queue_board_page.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/sync_engine.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

// Asks a page for a reload, as its timer or a pull does.
class DownloadLivePageTestPeer
{
public:
    // Calls the private `_reload` directly, the same entry point the page's timer and a pull use.
    // Tests can then start overlapping reloads at chosen moments.
    static QCoro::Task<> reload(DownloadLivePage &page) { return page._reload(); }
};

namespace {

// Builds an entry in dir 501. Its key is "501|name" and its path is /shop/imagedatas/501/name.
// `hasCategory` is set with "作品" as the default, so the board's subtitle begins with "分类: 作品".
DownloadEntry entry(const QString &name, bool done = false, const QString &category = QStringLiteral("作品"))
{
    DownloadEntry e;
    e.dir = QStringLiteral("501");
    e.name = name;
    e.key = e.dir + '|' + name;
    e.path = "/shop/imagedatas/501/" + name;
    e.source = QStringLiteral("作品详情");
    e.done = done;
    e.category = category;
    e.hasCategory = true;
    return e;
}

// Builds an event in the shape the bus carries. Percent, received and total are `Json`, so tests
// can send out-of-range or text values.
Json progress(const QString &path, const char *status, const Json &percent = 0, const Json &received = 0,
              const Json &total = 0)
{
    return Json{{"path", toStd(path)}, {"dir", "501"}, {"name", "n"}, {"url", ""}, {"received", received},
                {"total", total}, {"progress", percent}, {"status", status}};
}

// A loader that hands out the current list and counts its calls; a held loader finishes only when
// released, so reloads can overlap.
struct FakeLoader
{
    // The list as it stands when a call is made. Later edits reach only later calls.
    DownloadEntryList list;
    // Counts loader calls; each call also takes its count as its own number.
    int calls = 0;
    // While set, a call waits until `released` reaches its own number.
    bool hold = false;
    // Call number n returns once this is at least n. For example, `released = 1` lets only the
    // first load through.
    int released = 0;
    DownloadLivePage::Loader loader()
    {
        return [this]() -> QCoro::Task<std::optional<DownloadEntryList>> {
            ++calls;
            // The number is taken before any wait, so a held call knows its place even after newer
            // calls have started.
            const int mine = calls;
            // Copied before waiting, so a held call returns the list from when it was called, not
            // from when it was released.
            DownloadEntryList snapshot = list;
            // Polls every 5 ms. With `hold` false the loop is skipped and the call finishes
            // without suspending.
            while (hold && released < mine)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return snapshot;
        };
    }
};

// Renders each row as "title:" plus the first three characters of its pill. For example, "下载中
// 60%." reduces to "下载中", and "完成" stays whole.
QStringList pillsOf(DownloadLivePage &page)
{
    QStringList pills;
    for (int i = 0; i < int(page.entries().size()); ++i)
        pills.append(page.listView()->rowText(i).title + ":" + page.listView()->rowText(i).pill.left(3));
    return pills;
}

} // namespace

TEST(DownloadLivePages, BoardFollowsEventsOnTheBus)
{
    FakeLoader source;
    source.list = {entry("a.jpg"), entry("b.jpg", true), entry("c.jpg"), entry("d.jpg")};
    DownloadQueueBoardPage board(source.loader());
    board.resize(1200, 800);
    board.show();
    // The first load runs asynchronously; the count line is meaningful only after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board.loading(); }, 10000));
    EXPECT_EQ(board.countLine(), "全量进度: 1 / 4");
    EXPECT_EQ(board.findChild<DownloadCenterPageHeader *>()->title(), "总下载进度看板");

    // The page passes events straight to its live state. Here 150 is clamped to 100, -5 to 0, and
    // the text "12" is stored as 0.
    bus().emit("downloadProgress", progress(source.list[0].path, "downloading", 150, 5, 10));
    EXPECT_EQ(board.liveState().live(source.list[0].path)->progress, 100);
    bus().emit("downloadProgress", progress(source.list[0].path, "downloading", -5, 5, 10));
    EXPECT_EQ(board.liveState().live(source.list[0].path)->progress, 0);
    bus().emit("downloadProgress", progress(source.list[0].path, "downloading", "12", 5, 10));
    EXPECT_EQ(board.liveState().live(source.list[0].path)->progress, 0);

    // Start events for d, then c, then b. b keeps "完成" because an entry that is done stays done.
    bus().emit("downloadProgress", progress(source.list[3].path, "start"));
    bus().emit("downloadProgress", progress(source.list[2].path, "start"));
    bus().emit("downloadProgress", progress(source.list[1].path, "start"));
    // Rows change only at the throttled redraw, so the test waits for it before reading them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board.redrawPending(); }, 5000));
    // a reported first and leads the list, d and c follow in report order, and the done b sits
    // last.
    EXPECT_EQ(pillsOf(board), QStringList({"a.jpg:下载中", "d.jpg:下载中", "c.jpg:下载中", "b.jpg:完成"}));
    EXPECT_TRUE(board.listView()->rowText(0).subtitle.startsWith("分类: 作品  来源: 作品详情  作品ID: 501"));

    bus().emit("downloadProgress", progress(source.list[3].path, "success", 100, 1, 1));
    // The board's count line takes in a live success, going from 1 / 4 to 2 / 4 without a reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.countLine() == "全量进度: 2 / 4"; }, 5000));
    EXPECT_EQ(pillsOf(board), QStringList({"a.jpg:下载中", "c.jpg:下载中", "b.jpg:完成", "d.jpg:完成"}));
    // The strip shows the count line's 2 of 4 done.
    EXPECT_DOUBLE_EQ(board.findChild<DownloadProgressStrip *>()->fraction(), 0.5);
}

TEST(DownloadLivePages, FiftyEventsWithin100MsRedrawOnce120MsAfterTheFirst)
{
    FakeLoader source;
    source.list = {entry("a.jpg")};
    DownloadQueueBoardPage board(source.loader());
    board.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board.loading() && !board.redrawPending(); }, 10000));
    const int before = board.progressRedraws();
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    for (int i = 0; i < 50; ++i)
        bus().emit("downloadProgress", progress(source.list[0].path, "downloading", i, i, 100));
    EXPECT_EQ(board.progressRedraws(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.progressRedraws() > before; }, 5000));
    // Allows 1 ms for timer rounding against the throttle.
    EXPECT_GE(sinceFirst.elapsed(), DownloadLivePage::kProgressRedrawMs - 1);
    EXPECT_EQ(board.progressRedraws(), before + 1);
    EXPECT_FALSE(board.redrawPending());
    // A single redraw shows the last event's value, 49%.
    EXPECT_EQ(board.listView()->rowText(0).pill.left(7), "下载中 49%");
}

TEST(DownloadLivePages, DetailsCountTheDiskAtTheNextReloadAndTheirReloadsAreSingleFlight)
{
    FakeLoader source;
    source.list = {entry("a.jpg"), entry("b.jpg")};
    source.hold = true;
    // Lets the first load through and holds every later call.
    source.released = 1;
    // A reload interval of 100000 ms keeps timed reloads out of the test, so only the explicit
    // reloads below run.
    DownloadDetailsPage details("婚纱", source.loader(), 100000);
    details.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !details.loading(); }, 10000));
    EXPECT_EQ(details.countLine(), "婚纱进度: 0 / 2");
    EXPECT_EQ(details.findChild<DownloadCenterPageHeader *>()->title(), "婚纱 下载明细");

    // This success changes the pill, but the details count line stays at 0 / 2 until a reload
    // counts the disk.
    bus().emit("downloadProgress", progress(source.list[0].path, "success", 100, 1, 1));
    QTest::qWait(DownloadLivePage::kProgressRedrawMs * 2);
    EXPECT_EQ(details.countLine(), "婚纱进度: 0 / 2");
    // The done entry has moved to the end, so a.jpg is now row 1.
    EXPECT_EQ(details.listView()->rowText(1).pill, "完成");
    EXPECT_FALSE(details.listView()->rowText(0).subtitle.contains("分类"));

    // Three reloads asked for while one runs: one more pass after it, with the newest list.
    source.list[0].done = true;
    // The first request starts call 2, which is held. The next two requests arrive while it runs
    // and leave only a pending pass.
    DownloadLivePageTestPeer::reload(details);
    DownloadLivePageTestPeer::reload(details);
    DownloadLivePageTestPeer::reload(details);
    EXPECT_EQ(source.calls, 2);
    source.list.append(entry("c.jpg"));
    // Releasing call 2 lets the page run its one pending pass as call 3. That call takes a list
    // that now includes c.jpg.
    source.released = 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.calls == 3; }, 5000));
    source.released = 3;
    ASSERT_TRUE(QTest::qWaitFor([&] { return details.entries().size() == 3; }, 5000));
    // a.jpg is done in the newest list, so the count reads 1 of 3.
    EXPECT_EQ(details.countLine(), "婚纱进度: 1 / 3");
    QTest::qWait(50);
    // No fourth call comes after a pause, so the three requests ran as one reload plus one
    // follow-up pass.
    EXPECT_EQ(source.calls, 3);
}

TEST(DownloadLivePages, TheRingShowsForAPullAndNeverForTheAutomaticReloads)
{
    FakeLoader source;
    source.list = {entry("a.jpg")};
    // A 20 ms interval makes timed reloads run over and over while the watch samples the ring
    // every 1 ms.
    DownloadDetailsPage details("婚纱", source.loader(), 20);
    details.show();
    bool ringSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { ringSeen = ringSeen || details.listView()->refreshing(); });
    watch.start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.calls >= 6; }, 5000));
    EXPECT_FALSE(ringSeen);

    source.hold = true;
    // The next call gets a number above `released`, so the pull's load stays held.
    source.released = source.calls;
    // A pull through the list view's signal turns the ring on synchronously.
    Q_EMIT details.listView()->refreshRequested();
    EXPECT_TRUE(details.listView()->refreshing());
    // Dropping `hold` ends the held call at its next 5 ms poll, and the ring goes off.
    source.hold = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !details.listView()->refreshing(); }, 5000));
}

TEST(DownloadLivePages, ClosedPageLeavesNothingBehind)
{
    FakeLoader source;
    source.list = {entry("a.jpg")};
    // Built on the heap so it can be deleted while its 20 ms timer and bus subscription are live.
    auto *details = new DownloadDetailsPage("婚纱", source.loader(), 20);
    QPointer<DownloadDetailsPage> guard(details);
    details->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.calls >= 2; }, 5000));
    bus().emit("downloadProgress", progress(source.list[0].path, "start"));
    delete details;
    const int calls = source.calls;
    // After deletion, neither this event nor the timer may call the loader again; the 300 ms wait
    // spans many reload intervals.
    bus().emit("downloadProgress", progress(source.list[0].path, "downloading", 5, 5, 100));
    QTest::qWait(300);
    EXPECT_EQ(source.calls, calls);
    EXPECT_TRUE(guard.isNull());
}

// A real download through the sync, slowed by the stand-in, seen on the board.
class DownloadBoardAgainstStandin : public StandinFixture
{
};

TEST_F(DownloadBoardAgainstStandin, SlowedDownloadGoesQueuedDownloadingDone)
{
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());
    // A 256 KiB body, served slowly by the script below so the board can catch intermediate pills.
    QByteArray image(256 * 1024, 'x');
    standin.serveFile("/works/slow/p.jpg", image, "image/jpeg");
    standin.scriptPath("/works/slow/").slowBody(40, 16 * 1024);

    SyncEngine::Downloaders downloaders;
    // Images and videos both go through `MediaDownloadService` with a progress callback, which
    // makes the sync report on the bus.
    downloaders.image = [](QString url, QString target, SyncEngine::ProgressFn onProgress) {
        return MediaDownloadService::instance().downloadImageWithProgress(url, target, onProgress);
    };
    downloaders.video = downloaders.image;
    SyncEngine engine(downloaders, [] { return true; });

    DownloadEntry target = entry("1000_slow_p.jpg");
    target.dir = "777";
    // The entry's path must equal the file path the sync reports, shopDir/imagedatas/777/name, or
    // no event reaches it.
    target.path = shopDir + "/imagedatas/777/1000_slow_p.jpg";
    FakeLoader source;
    source.list = {entry("done.jpg", true), target};
    DownloadQueueBoardPage board(source.loader());
    board.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board.loading(); }, 10000));
    // The target is not done, so it sorts before "done.jpg" and starts as "排队中".
    EXPECT_EQ(board.listView()->rowText(0).pill, "排队中");

    QStringList seen;
    // Finds the target row by title and collapses every "下载中 n%" pill into one kind. It records
    // only changes of kind, so `seen` is the sequence of states.
    const auto look = [&] {
        const QString pill = board.listView()->rowText(0).title == target.name ? board.listView()->rowText(0).pill
                                                                                : board.listView()->rowText(1).pill;
        const QString kind = pill.startsWith("下载中 ") && pill.contains('%') ? "下载中 n%" : pill;
        if (seen.isEmpty() || seen.back() != kind)
            seen.append(kind);
    };
    look();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, look);
    sample.start(20);
    bool finished = false;
    auto download = [&]() -> QCoro::Task<> {
        co_await engine.downLoadImage2(shopDir, baseUrl() + "works/slow/p.jpg", target.name, target.dir, "作品详情");
        finished = true;
    };
    // The task is kept in a variable so the download coroutine stays owned until it finishes.
    auto running = download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    // Waits three throttle periods so the final redraw lands before sampling stops.
    QTest::qWait(DownloadLivePage::kProgressRedrawMs * 3);
    sample.stop();

    EXPECT_EQ(seen.front(), "排队中");
    EXPECT_TRUE(seen.contains("下载中 n%")) << seen.join(" | ").toStdString();
    EXPECT_EQ(seen.back(), "完成");
    // The done group holds it after the entry that was done from the start.
    EXPECT_EQ(board.listView()->rowText(1).title, target.name);
    // The board counts the live success, giving 2 of 2.
    EXPECT_EQ(board.countLine(), "全量进度: 2 / 2");
}
