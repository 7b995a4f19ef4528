#include "commons/net/concurrency_gate.h"
#include "commons/net/media_transfer_worker.h"
#include "threaded_standin.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>

namespace {

QByteArray body(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

// What the caller saw of one transfer.
struct Seen
{
    std::optional<MediaTransferWorker::Result> result;
    int progressCalls = 0;
    int progressOffThread = 0;
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
    bool progressAfterResult = false;
};

QCoro::Task<> transferInto(MediaTransferWorker &worker, MediaTransferWorker::Request request, Seen &seen,
                           MediaTransferWorker::Admission admission = MediaTransferWorker::Admission())
{
    const DownloadProgress onProgress([&seen](qint64 received, qint64 total) {
        ++seen.progressCalls;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++seen.progressOffThread;
        if (seen.result)
            seen.progressAfterResult = true;
        seen.lastReceived = received;
        seen.lastTotal = total;
    });
    // Without a gate the transfer starts at once.
    const MediaTransferWorker::Result result = co_await worker.transfer(request, &onProgress, std::move(admission));
    seen.result = result;
}

class MediaTransferWorkerTest : public StandinFixture
{
protected:
    MediaTransferWorker::Request request(const QString &name, const QString &path)
    {
        return MediaTransferWorker::Request{standin.fileUrl(path), dir.path() + "/nested/" + name + ".part", 15000, 120000};
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(MediaTransferWorkerTest, ProgressReachesTheCallerOnItsThreadAndEndsWithTheWholeBodyBeforeTheResult)
{
    const QByteArray bytes = body(600 * 1024);
    standin.serveFile("/media/big.jpg", bytes, "image/jpeg");
    // Several chunks, so the transfer reports progress more than once.
    standin.scriptPath("/media/big.jpg").slowBody(5, 64 * 1024);
    MediaTransferWorker worker;
    const MediaTransferWorker::Request big = request("big.jpg", "/media/big.jpg");

    Seen seen;
    TestEnv::run(transferInto(worker, big, seen));

    ASSERT_TRUE(seen.result);
    EXPECT_TRUE(seen.result->outcome.ok) << seen.result->outcome.error.toStdString();
    EXPECT_GE(seen.progressCalls, 1);
    EXPECT_EQ(seen.progressOffThread, 0);
    EXPECT_FALSE(seen.progressAfterResult);
    EXPECT_EQ(seen.lastReceived, bytes.size());
    EXPECT_EQ(seen.lastTotal, bytes.size());
    // The folder was made for it and the body is in the partial file.
    EXPECT_EQ(TestEnv::readFile(big.partial), bytes);
}

TEST_F(MediaTransferWorkerTest, APartialNameThatIsTakenIsNeverWrittenThrough)
{
    // A link left under the partial name must not lead the body elsewhere: it is removed and the
    // body goes to a new file of that name.
    const QByteArray bytes = body(4096);
    standin.serveFile("/media/a.jpg", bytes, "image/jpeg");
    const QString outside = dir.path() + "/outside.txt";
    TestEnv::writeFile(outside, "keep");
    const MediaTransferWorker::Request a = request("a.jpg", "/media/a.jpg");
    QDir().mkpath(dir.path() + "/nested");
    ASSERT_TRUE(QFile::link(outside, a.partial));
    MediaTransferWorker worker;

    Seen seen;
    TestEnv::run(transferInto(worker, a, seen));

    ASSERT_TRUE(seen.result);
    EXPECT_TRUE(seen.result->outcome.ok);
    EXPECT_FALSE(QFileInfo(a.partial).isSymLink());
    EXPECT_EQ(TestEnv::readFile(a.partial), bytes);
    EXPECT_EQ(TestEnv::readFile(outside), "keep");
}

// A partial name held by something that cannot be removed ends the transfer at that step, with
// no request and the thing left as it was.
TEST_F(MediaTransferWorkerTest, APartialNameThatCannotBeClearedFailsAtThatStepWithoutARequest)
{
    standin.serveFile("/media/a.jpg", body(4096), "image/jpeg");
    const MediaTransferWorker::Request a = request("a.jpg", "/media/a.jpg");
    QDir().mkpath(a.partial);
    TestEnv::writeFile(a.partial + "/inside.txt", "keep");
    MediaTransferWorker worker;

    Seen seen;
    TestEnv::run(transferInto(worker, a, seen));

    ASSERT_TRUE(seen.result);
    EXPECT_FALSE(seen.result->outcome.ok);
    EXPECT_EQ(seen.result->failedAt, MediaTransferWorker::Stage::removePartial);
    EXPECT_TRUE(standin.requests().isEmpty());
    EXPECT_EQ(TestEnv::readFile(a.partial + "/inside.txt"), "keep");
}

TEST_F(MediaTransferWorkerTest, StoppingEndsARunningTransferWithAnErrorAndRefusesNewOnes)
{
    standin.serveFile("/media/slow.mp4", body(256 * 1024), "video/mp4");
    standin.scriptPath("/media/slow.mp4").slowBody(200, 1024);
    auto worker = std::make_unique<MediaTransferWorker>();

    Seen running;
    auto task = transferInto(*worker, request("slow.mp4", "/media/slow.mp4"), running);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return running.progressCalls > 0; }));
    worker->shutdown();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return running.result.has_value(); }));
    EXPECT_FALSE(running.result->outcome.ok);

    Seen later;
    TestEnv::run(transferInto(*worker, request("later.mp4", "/media/slow.mp4"), later));
    ASSERT_TRUE(later.result);
    EXPECT_FALSE(later.result->outcome.ok);
    worker.reset();
}

TEST_F(MediaTransferWorkerTest, PublishFlushesAndRenamesOntoTheTargetOrNamesTheFailedStep)
{
    MediaTransferWorker worker;
    const QString partial = dir.path() + "/p.jpg.part";
    const QString target = dir.path() + "/p.jpg";
    TestEnv::writeFile(partial, "new");
    TestEnv::writeFile(target, "old");

    const MediaTransferWorker::Publish done = TestEnv::run(worker.publish(partial, target));
    EXPECT_TRUE(done.outcome.ok);
    EXPECT_EQ(TestEnv::readFile(target), "new");
    EXPECT_FALSE(QFile::exists(partial));

    // Nothing to flush: the flush step fails and the target stays.
    const MediaTransferWorker::Publish missing = TestEnv::run(worker.publish(partial, target));
    EXPECT_FALSE(missing.outcome.ok);
    EXPECT_FALSE(missing.flushed);
    EXPECT_EQ(missing.outcome.errorCode, ENOENT);

    // The rename step fails onto a folder that holds something; the partial file stays for a retry.
    TestEnv::writeFile(partial, "again");
    const QString busy = dir.path() + "/busy";
    QDir().mkpath(busy + "/inside");
    const MediaTransferWorker::Publish renamed = TestEnv::run(worker.publish(partial, busy));
    EXPECT_FALSE(renamed.outcome.ok);
    EXPECT_TRUE(renamed.flushed);
    EXPECT_TRUE(QFile::exists(partial));
}

// A transfer thread that ends a transfer starts the next waiter itself: while the UI thread is
// busy the slot still goes on, to the oldest waiter, past those given up while they waited.
TEST_F(MediaTransferWorkerTest, AFreedSlotPassesOnWhileTheUiThreadIsBusyInArrivalOrderPastWithdrawnWaiters)
{
    constexpr int kCount = 8;
    QStringList urls;
    ThreadedStandin server([&](ShopStandin &standin) {
        for (int i = 1; i <= kCount; ++i) {
            standin.serveFile(QString("/media/w%1.jpg").arg(i), body(4096), "image/jpeg");
            urls << standin.fileUrl(QString("/media/w%1.jpg").arg(i));
        }
        // The first holds the only slot until every other request has queued and some gave up.
        standin.scriptPath("/media/w1.jpg").delay(300);
    });
    ASSERT_NE(server.port(), 0);
    ConcurrencyGate gate(1);
    MediaTransferWorker worker;
    std::vector<Seen> seen(kCount);
    std::vector<std::atomic<bool>> wanted(kCount);
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < kCount; ++i) {
        wanted[i] = true;
        const MediaTransferWorker::Admission admission{&gate, i + 1, QString("w%1.jpg").arg(i + 1),
                                                       [&wanted, i] { return wanted[i].load(); }};
        const MediaTransferWorker::Request each{urls[i], dir.path() + QString("/w%1.jpg.part").arg(i + 1), 15000, 120000};
        tasks.push_back(transferInto(worker, each, seen[i], admission));
    }
    wanted[2] = false;
    wanted[5] = false;

    const auto sent = [&] {
        QStringList paths;
        for (const StandinRequest &request : server.server()->requests())
            paths << request.path;
        return paths;
    };
    // The UI thread stays busy (no event loop) until the wanted requests reached the server.
    QElapsedTimer busy;
    busy.start();
    while (sent().size() < kCount - 2 && busy.elapsed() < 10000)
        QThread::msleep(5);

    EXPECT_EQ(sent().join(' ').toStdString(), "/media/w1.jpg /media/w2.jpg /media/w4.jpg /media/w5.jpg /media/w7.jpg /media/w8.jpg");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return std::all_of(seen.begin(), seen.end(), [](const Seen &s) { return s.result.has_value(); }); }));
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i + 1);
        const bool withdrawn = i == 2 || i == 5;
        EXPECT_EQ(seen[i].result->outcome.ok, !withdrawn);
        EXPECT_EQ(seen[i].result->failedAt == MediaTransferWorker::Stage::withdrawn, withdrawn);
    }
    EXPECT_EQ(gate.stats().active, 0);
    EXPECT_EQ(gate.stats().queued, 0);
}

TEST_F(MediaTransferWorkerTest, WithdrawnTransfersLeaveNoPartialFileNorAFolderMadeOnlyForThem)
{
    ThreadedStandin server([&](ShopStandin &standin) {
        standin.serveFile("/media/hold.jpg", body(4096), "image/jpeg");
        standin.serveFile("/media/other.jpg", body(4096), "image/jpeg");
        // Holds the only slot until the others have queued and been given up.
        standin.scriptPath("/media/hold.jpg").delay(300);
    });
    ASSERT_NE(server.port(), 0);
    const QString url = server.server()->fileUrl("/media/other.jpg");
    TestEnv::writeFile(dir.path() + "/kept/keep.jpg", "a finished photo");
    ConcurrencyGate gate(1);
    MediaTransferWorker worker;
    std::atomic<bool> wanted = true;
    const auto admission = [&](int id) {
        return MediaTransferWorker::Admission{&gate, id, QString::number(id), [&wanted] { return wanted.load(); }};
    };

    Seen hold;
    QCoro::Task<> holding = transferInto(
        worker, {server.server()->fileUrl("/media/hold.jpg"), dir.path() + "/hold.jpg.part", 15000, 120000}, hold,
        admission(1));
    const QStringList partials = {dir.path() + "/fresh/a.jpg.part", dir.path() + "/fresh/b.jpg.part",
                                  dir.path() + "/kept/c.jpg.part"};
    std::vector<Seen> seen(partials.size());
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < partials.size(); ++i)
        tasks.push_back(transferInto(worker, {url, partials[i], 15000, 120000}, seen[i], admission(i + 2)));
    // Their partial files are made while they wait.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return std::all_of(partials.begin(), partials.end(), [](const QString &partial) { return QFile::exists(partial); });
    }));
    wanted = false;

    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return std::all_of(seen.begin(), seen.end(), [](const Seen &s) { return s.result.has_value(); }) && hold.result;
    }));
    for (const Seen &each : seen)
        EXPECT_EQ(each.result->failedAt, MediaTransferWorker::Stage::withdrawn);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/fresh"));
    EXPECT_EQ(QDir(dir.path() + "/kept").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"keep.jpg"});
}
