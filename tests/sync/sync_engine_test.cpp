/*
 * Checks SyncEngine's static payload hints, its per-target progress throttle and its batched
 * download runner. The progress and batch tests build an engine with no downloaders and hand it
 * their own tasks, or none. The batch test records each start and the peak number running from
 * coroutine tasks, while the staged test holds one image download at two completers so its body
 * report and its result can be observed apart.
 */
#include "sync/sync_engine.h"
#include "support/test_env.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

// An empty Downloaders set, for engines whose tests never start an image through it.
SyncEngine::Downloaders noDownloads()
{
    return {};
}

TEST(SyncEngineHints, DescribePayloadsForTheCoalescingLine)
{
    EXPECT_EQ(SyncEngine::pendingBusPayloadHint(Json()), "payload=null");
    EXPECT_EQ(SyncEngine::pendingBusPayloadHint(Json::array({1, 2})), "payload=list len=2");
    EXPECT_EQ(SyncEngine::pendingBusPayloadHint(Json{{"works", Json::array({1})}, {"fetchComplete", true}}),
              "payload=works len=1 complete=true");
    EXPECT_EQ(SyncEngine::pendingBusPayloadHint(Json{{"a", 1}, {"b", 2}}), "payload=map keys=2");
    EXPECT_EQ(SyncEngine::pendingBusPayloadHint(Json("test")), "payload=string");
    EXPECT_EQ(SyncEngine::safeListLength(Json{{"works", Json::array({1, 2, 3})}}), 3);
    EXPECT_FALSE(SyncEngine::safeListLength(Json{{"a", 1}}).has_value());
}

TEST(SyncEngineProgress, ThrottlesPerTargetUnlessProgressMovesTwoPoints)
{
    SyncEngine engine(noDownloads(), [] { return true; });
    // Going from 0 to 1 moves one point, so that report is held; 2 is two points past the last
    // emitted 0 and goes out.
    EXPECT_TRUE(engine.shouldEmitProgress("/a", 0));
    EXPECT_FALSE(engine.shouldEmitProgress("/a", 1));
    EXPECT_TRUE(engine.shouldEmitProgress("/a", 2));
    EXPECT_TRUE(engine.shouldEmitProgress("/b", 3)); // each target on its own
    // The last emitted value for /a is 2, so 3 is one point on and too soon; reports for /b do not
    // count here.
    EXPECT_FALSE(engine.shouldEmitProgress("/a", 3));
    // After at least 185 ms the same one-point step goes out, so time alone also lets a report
    // through.
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return waited.elapsed() >= 185; }, 1000));
    EXPECT_TRUE(engine.shouldEmitProgress("/a", 3));
}

TEST(SyncEngineBatches, RunFourAtATimeInListOrder)
{
    SyncEngine engine(noDownloads(), [] { return true; });
    int running = 0;
    int peak = 0;
    int runningWhenFifthStarts = -1;
    QStringList started;
    std::vector<std::function<QCoro::Task<QString>()>> tasks;
    for (int i = 1; i <= 6; ++i) {
        tasks.push_back([&, i]() -> QCoro::Task<QString> {
            started << QString::number(i);
            if (i == 5)
                runningWhenFifthStarts = running;
            peak = std::max(peak, ++running);
            // Task 1 sleeps 120 ms and task 4 only 60, so a runner that refilled each freed slot
            // would start 5 while 1 to 3 still ran; runningWhenFifthStarts being 0 shows each
            // group of four finishes whole first.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20 * (7 - i)));
            --running;
            co_return QStringLiteral("success");
        });
    }
    // The fifth starts only once the whole first group has ended.
    TestEnv::run(engine.runBatchedDownloads(std::move(tasks)));
    EXPECT_EQ(peak, 4);
    EXPECT_EQ(runningWhenFifthStarts, 0);
    EXPECT_EQ(started, (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(running, 0);
}

} // namespace

namespace {

// The downloader reports the body when the test lets it, then ends when the test lets it.
struct StagedDownloader
{
    bool reportsBody = true;
    std::shared_ptr<AsyncCompleter<bool>> bodyArrives = AsyncCompleter<bool>::create();
    std::shared_ptr<AsyncCompleter<bool>> finishes = AsyncCompleter<bool>::create();

    SyncEngine::Downloaders downloaders()
    {
        SyncEngine::Downloaders d;
        // The image waits on bodyArrives, optionally reports its body, then waits on finishes
        // before returning "success".
        d.image = [this](QString, QString, SyncEngine::ProgressFn progress) -> QCoro::Task<QString> {
            co_await bodyArrives->wait();
            if (reportsBody)
                progress.bodyReceived();
            co_await finishes->wait();
            co_return QStringLiteral("success");
        };
        return d;
    }
};

TEST(SyncEngineBatches, AStartedImageTellsWhenItsBodyIsInOrElseWhenItEnds)
{
    const QString shop = TestEnv::makeDir("staged-shop");
    for (const bool reportsBody : {true, false}) {
        SCOPED_TRACE(reportsBody);
        StagedDownloader staged;
        staged.reportsBody = reportsBody;
        SyncEngine engine(staged.downloaders(), [] { return true; });
        DownloadTrail::Started started = engine.startImage(shop, "http://127.0.0.1:9/a.jpg", "1000_a.jpg", "7", "作品详情:");
        staged.bodyArrives->complete(true);
        // The predicate never holds, so this only runs the event loop for about 30 ms to let the
        // body report arrive.
        TestEnv::waitUntil([] { return false; }, 30);
        EXPECT_EQ(started.bodyIn->isCompleted(), reportsBody);
        EXPECT_FALSE(started.result.isReady());
        staged.finishes->complete(true);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return started.result.isReady(); }));
        // With no body report, bodyIn completes only once the download has ended.
        EXPECT_TRUE(started.bodyIn->isCompleted());
    }
}

} // namespace
