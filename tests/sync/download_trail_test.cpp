#include "sync/download_trail.h"
#include "sync/sync_engine.h"
#include "support/test_env.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A download the test drives by hand: its body arrives when the test says so, and it ends when
// the test says so.
struct HandDownload
{
    std::shared_ptr<AsyncCompleter<bool>> bodyIn = AsyncCompleter<bool>::create();
    std::shared_ptr<AsyncCompleter<QString>> end = AsyncCompleter<QString>::create();

    DownloadTrail::Started start(QStringList *ended, QString name)
    {
        auto finish = [](std::shared_ptr<AsyncCompleter<QString>> end, QStringList *ended, QString name) -> QCoro::Task<QString> {
            const QString result = co_await end->wait();
            *ended << name;
            co_return result;
        };
        return DownloadTrail::Started{finish(end, ended, std::move(name)), bodyIn};
    }
};

bool finished(const QCoro::Task<> &task)
{
    return task.isReady();
}

TEST(DownloadTrail, AGroupIsDoneOnceItsBodiesAreInAndTheStageDrainsWhatStillFinishes)
{
    DownloadTrail trail;
    QStringList ended;
    HandDownload a, b;
    std::vector<DownloadTrail::Started> group;
    group.push_back(a.start(&ended, "a"));
    group.push_back(b.start(&ended, "b"));
    QCoro::Task<> admitted = trail.admit(std::move(group));

    // One body in is not enough: the pair is fetched together.
    a.bodyIn->complete(true);
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(admitted));

    b.bodyIn->complete(true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(admitted); }));
    EXPECT_TRUE(ended.isEmpty()); // both still finishing behind the stage
    EXPECT_EQ(trail.unfinished(), 2u);

    QCoro::Task<> drained = trail.drain();
    b.end->complete(QStringLiteral("success"));
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(drained)); // a has not ended
    a.end->complete(QStringLiteral("failed"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(drained); }));
    EXPECT_EQ(ended, (QStringList{"b", "a"}));
    EXPECT_EQ(trail.unfinished(), 0u);
}

TEST(DownloadTrail, ADownloadThatEndsWithoutABodyLetsTheStageGoOn)
{
    // A refused or failed download never reports a body; its end completes the signal.
    DownloadTrail trail;
    QStringList ended;
    HandDownload failed;
    std::vector<DownloadTrail::Started> group;
    group.push_back(failed.start(&ended, "failed"));
    group.push_back(DownloadTrail::Started{[]() -> QCoro::Task<QString> { co_return QStringLiteral("success"); }(), {}});
    QCoro::Task<> admitted = trail.admit(std::move(group));
    failed.bodyIn->complete(false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(admitted); }));
    failed.end->complete(QStringLiteral("failed"));
    TestEnv::run(trail.drain());
    EXPECT_EQ(ended, QStringList{"failed"});
}

TEST(DownloadTrail, AStageWaitsForItsOldestDownloadOnceTooManyAreFinishing)
{
    DownloadTrail trail(2);
    QStringList ended;
    std::vector<HandDownload> downloads(3);
    for (int i = 0; i < 2; ++i) {
        std::vector<DownloadTrail::Started> group;
        group.push_back(downloads[i].start(&ended, QString::number(i)));
        downloads[i].bodyIn->complete(true);
        TestEnv::run(trail.admit(std::move(group)));
    }
    std::vector<DownloadTrail::Started> third;
    third.push_back(downloads[2].start(&ended, "2"));
    downloads[2].bodyIn->complete(true);
    QCoro::Task<> admitted = trail.admit(std::move(third));
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(admitted)); // three finishing, two allowed

    downloads[1].end->complete(QStringLiteral("success")); // not the oldest: still waiting
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(admitted));
    downloads[0].end->complete(QStringLiteral("success"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(admitted); }));
    downloads[2].end->complete(QStringLiteral("success"));
    TestEnv::run(trail.drain());
    EXPECT_EQ(ended, (QStringList{"1", "0", "2"}));
}

} // namespace

TEST(DownloadTrail, GroupsAdmittedAheadRunWhileTheStageGoesOnAndBodiesInWaitsForAllOfThem)
{
    DownloadTrail trail;
    QStringList ended;
    HandDownload a, b, c;

    std::vector<DownloadTrail::Started> first;
    first.push_back(a.start(&ended, "a"));
    first.push_back(b.start(&ended, "b"));
    // No body is in, and the stage may already ask for the work's next group.
    QCoro::Task<> firstAdmitted = trail.admitAhead(std::move(first));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(firstAdmitted); }));
    std::vector<DownloadTrail::Started> second;
    second.push_back(c.start(&ended, "c"));
    QCoro::Task<> secondAdmitted = trail.admitAhead(std::move(second));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(secondAdmitted); }));

    // The next work waits for every body of this one.
    QCoro::Task<> allIn = trail.bodiesIn();
    a.bodyIn->complete(true);
    c.bodyIn->complete(true);
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(allIn));
    b.bodyIn->complete(true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(allIn); }));
    EXPECT_TRUE(ended.isEmpty());

    // And the stage still ends only after every download has.
    QCoro::Task<> drained = trail.drain();
    a.end->complete(QStringLiteral("success"));
    b.end->complete(QStringLiteral("success"));
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(drained));
    c.end->complete(QStringLiteral("failed"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(drained); }));
    EXPECT_EQ(ended, (QStringList{"a", "b", "c"}));
}

TEST(DownloadTrail, AStageRunsOneWorkAheadOfItsBodiesAndAsksInOrder)
{
    SyncEngine engine(SyncEngine::Downloaders{}, [] { return true; });
    DownloadTrail trail;
    QStringList ended;
    QStringList asked;
    std::vector<HandDownload> downloads(9);
    // A work's list of downloads, numbered from first on.
    const auto listOf = [&](int first, int count) {
        std::vector<std::function<DownloadTrail::Started()>> tasks;
        for (int i = first; i < first + count; ++i) {
            const QString name = QString::number(i);
            tasks.push_back([&, i, name] {
                asked << name;
                return downloads[i].start(&ended, name);
            });
        }
        return tasks;
    };

    // The first work's two groups are asked for at once, and with no work before it the stage
    // goes on to the next work before any body is in.
    QCoro::Task<> firstWork = engine.runBatchedDownloads(listOf(0, 6), trail);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(firstWork); }));
    EXPECT_EQ(asked, (QStringList{"0", "1", "2", "3", "4", "5"}));

    // The second work's requests queue behind the first's, and the stage moves past it only once
    // every body of the first work is in, whatever the second's.
    QCoro::Task<> secondWork = engine.runBatchedDownloads(listOf(6, 3), trail);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return asked.size() == 9; }));
    EXPECT_EQ(asked.mid(6), (QStringList{"6", "7", "8"}));
    for (int i = 0; i < 5; ++i)
        downloads[i].bodyIn->complete(true);
    downloads[6].bodyIn->complete(true);
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(secondWork));
    downloads[5].bodyIn->complete(true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(secondWork); }));

    // At the stage's end every body is waited for, the last work's too.
    QCoro::Task<> allIn = trail.bodiesIn();
    downloads[7].bodyIn->complete(true);
    TestEnv::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(finished(allIn));
    downloads[8].bodyIn->complete(true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished(allIn); }));

    for (auto &download : downloads)
        download.end->complete(QStringLiteral("success"));
    TestEnv::run(trail.drain());
    EXPECT_EQ(ended.size(), 9);
}
