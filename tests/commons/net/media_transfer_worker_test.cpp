#include "commons/net/media_transfer_worker.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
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

QCoro::Task<> transferInto(MediaTransferWorker &worker, MediaTransferWorker::Request request, Seen &seen)
{
    const MediaTransferWorker::Prepared prepared = co_await worker.prepare(request.partial);
    if (!prepared.result.outcome.ok) {
        seen.result = prepared.result;
        co_return;
    }
    const DownloadProgress onProgress([&seen](qint64 received, qint64 total) {
        ++seen.progressCalls;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++seen.progressOffThread;
        if (seen.result)
            seen.progressAfterResult = true;
        seen.lastReceived = received;
        seen.lastTotal = total;
    });
    const MediaTransferWorker::Result result = co_await worker.transfer(request, prepared.fd, &onProgress);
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
    // A link left under the partial name must not lead the body elsewhere.
    standin.serveFile("/media/a.jpg", body(4096), "image/jpeg");
    const QString outside = dir.path() + "/outside.txt";
    TestEnv::writeFile(outside, "keep");
    const MediaTransferWorker::Request a = request("a.jpg", "/media/a.jpg");
    QDir().mkpath(dir.path() + "/nested");
    ASSERT_TRUE(QFile::link(outside, a.partial));
    MediaTransferWorker worker;

    Seen seen;
    TestEnv::run(transferInto(worker, a, seen));

    ASSERT_TRUE(seen.result);
    EXPECT_FALSE(seen.result->outcome.ok);
    EXPECT_EQ(seen.result->outcome.errorCode, EEXIST);
    EXPECT_EQ(TestEnv::readFile(outside), "keep");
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
