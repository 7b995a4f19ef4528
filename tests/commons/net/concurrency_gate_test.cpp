#include "commons/async_completer.h"
#include "commons/net/concurrency_gate.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <map>
#include <set>
#include <gtest/gtest.h>

namespace {

struct Job
{
    std::shared_ptr<AsyncCompleter<int>> release = AsyncCompleter<int>::create();
    bool started = false;
    bool done = false;
    int result = 0;
};

QCoro::Task<> runJob(ConcurrencyGate &gate, Job &job, int id, std::vector<int> &startOrder)
{
    job.result = co_await gate.run(
        [&job, id, &startOrder]() -> QCoro::Task<int> {
            job.started = true;
            startOrder.push_back(id);
            co_return co_await job.release->wait();
        },
        id, QString("/shop/%1.jpg").arg(id));
    job.done = true;
}

// Four requests hold every slot until a test lets the first go; the others are let go at the end.
class ConcurrencyGateHeld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
            running.push_back(runJob(gate, holders[i], i + 1, startOrder));
    }
    void TearDown() override
    {
        for (int i = 1; i < 4; ++i)
            holders[i].release->complete(1);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return gate.stats().active == 0; }));
    }

    ConcurrencyGate gate;
    std::vector<Job> holders = std::vector<Job>(4);
    std::vector<int> startOrder;
    std::vector<QCoro::Task<>> running;
};

} // namespace

TEST(ConcurrencyGate, FourRunAtOnceAndWaitersGetSlotsInArrivalOrder)
{
    ConcurrencyGate gate;
    std::vector<Job> jobs(7);
    std::vector<int> startOrder;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 7; ++i)
        tasks.push_back(runJob(gate, jobs[i], i + 1, startOrder));

    EXPECT_EQ(startOrder, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(gate.stats().active, 4);
    EXPECT_EQ(gate.stats().queued, 3);

    // The slot freed by the third job goes to the oldest waiter, not to a newer one.
    jobs[2].release->complete(30);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return jobs[4].started; }));
    EXPECT_EQ(startOrder, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(gate.stats().active, 4);
    EXPECT_EQ(gate.stats().queued, 2);
    EXPECT_TRUE(jobs[2].done);
    EXPECT_EQ(jobs[2].result, 30);

    for (int i : {0, 1, 3, 4, 5, 6}) {
        jobs[i].release->complete(i);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return jobs[i].done; }));
        EXPECT_LE(gate.stats().active, 4);
    }
    EXPECT_EQ(startOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(gate.stats().active, 0);
    EXPECT_EQ(gate.stats().queued, 0);
    EXPECT_EQ(gate.stats().samples, 7);

    const QString log = LogCapture::mirrorText();
    EXPECT_TRUE(log.contains(QRegularExpression(
        R"(\[INFO\]\[download\] gate acquired request_id=5 target=/shop/5.jpg wait_ms=\d+ queue_len=1 active=4)")));
    EXPECT_TRUE(log.contains(QRegularExpression(R"(request_id=7 target=/shop/7.jpg wait_ms=\d+ queue_len=3 active=4)")));
    EXPECT_FALSE(log.contains("gate acquired request_id=1 "));
}

// A freed slot runs its next request at once; requests that end without a wait hand their slots
// on in turn, all of them in arrival order and never more than four at a time, however long the
// queue.
TEST_F(ConcurrencyGateHeld, RequestsThatEndAtOnceHandTheirSlotsOnInOrder)
{
    constexpr int kQuick = 2000;
    int quickDone = 0;
    int mostActive = 0;
    const auto quick = [&](int id) -> QCoro::Task<> {
        co_await gate.run(
            [&, id]() -> QCoro::Task<int> {
                startOrder.push_back(id);
                mostActive = std::max(mostActive, gate.stats().active);
                co_return id;
            },
            id, QString("/shop/%1.jpg").arg(id));
        ++quickDone;
    };
    for (int id = 5; id < 5 + kQuick; ++id)
        running.push_back(quick(id));
    EXPECT_EQ(gate.stats().queued, kQuick);

    holders[0].release->complete(1);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return quickDone == kQuick; }));
    std::vector<int> expected{1, 2, 3, 4};
    for (int id = 5; id < 5 + kQuick; ++id)
        expected.push_back(id);
    EXPECT_EQ(startOrder, expected);
    EXPECT_LE(mostActive, 4);
    EXPECT_EQ(gate.stats().active, 3);
    EXPECT_EQ(gate.stats().queued, 0);
}

// A request its caller gave up while it waited takes no slot time when its turn comes: the slot
// passes straight on to the next waiter, and the withdrawn request neither runs nor logs.
TEST_F(ConcurrencyGateHeld, WithdrawnWaitersPassTheirSlotOnWithoutRunning)
{
    std::set<int> givenUp;
    std::map<int, int> results;
    const auto waiter = [&](int id) -> QCoro::Task<> {
        results[id] = co_await gate.run(
            [&, id]() -> QCoro::Task<int> {
                startOrder.push_back(id);
                co_return id;
            },
            id, QString("/shop/%1.jpg").arg(id), [&, id] { return !givenUp.count(id); }, [] { return -1; });
    };
    for (int id = 105; id <= 110; ++id)
        running.push_back(waiter(id));
    givenUp = {105, 106, 108, 109};
    const int samplesBefore = gate.stats().samples;
    const qsizetype logBefore = LogCapture::mirrorText().size();

    holders[0].release->complete(1);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return results.size() == 6; }));
    EXPECT_EQ(startOrder, (std::vector<int>{1, 2, 3, 4, 107, 110}));
    EXPECT_EQ(results, (std::map<int, int>{{105, -1}, {106, -1}, {107, 107}, {108, -1}, {109, -1}, {110, 110}}));
    EXPECT_EQ(gate.stats().samples - samplesBefore, 2);
    EXPECT_EQ(gate.stats().active, 3);
    EXPECT_EQ(gate.stats().queued, 0);
    const QString log = LogCapture::mirrorText().mid(logBefore);
    EXPECT_TRUE(log.contains("gate acquired request_id=107 "));
    for (int id : givenUp)
        EXPECT_FALSE(log.contains(QString("gate acquired request_id=%1 ").arg(id))) << id;
}

TEST(ConcurrencyGate, WaitSamplesFallIntoTheirBands)
{
    ConcurrencyGate gate;
    for (qint64 ms : {0, 49, 50, 200, 201, 5000})
        gate.recordWaitSample(ms);
    const auto stats = gate.stats();
    EXPECT_EQ(stats.samples, 6);
    EXPECT_EQ(stats.lt50, 2);
    EXPECT_EQ(stats.between50_200, 2);
    EXPECT_EQ(stats.gt200, 2);
}
