#include "commons/net/concurrency_gate.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QRegularExpression>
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
