/*
 * Tests MediaDownloadService against the standin server: each test serves generated bytes under
 * /media/, runs downloadImageWithProgress or downloadVideoWithProgress through the download
 * helper, and checks the file at the target, the requests the server saw and the mirror log. They
 * cover the limit of four transfers and the order of waiters, one shared download per target,
 * retry counts and gaps, the .part file renamed into place only on success, sRGB conversion
 * through a method channel host, and refusal of targets outside the shop folder, non-web addresses
 * and folders that cannot be made. Each test works in its own subfolder of the shop's imagedatas.
 */
#include "commons/storage/data_files.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/net/media_download_service.h"
#include "commons/platform/method_channel.h"
#include "support/standin_fixture.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Repeats the name plus a letter that cycles with the current length, then cuts to exactly size
// bytes, so different names give different contents and a truncated or mixed-up file fails
// comparison; 48 KiB by default.
QByteArray mediaBytes(const QString &name, int size = 48 * 1024)
{
    QByteArray bytes;
    bytes.reserve(size);
    const QByteArray seed = name.toUtf8();
    while (bytes.size() < size)
        bytes += seed + char('a' + bytes.size() % 26);
    return bytes.left(size);
}

// One download as a caller sees it: its result and the progress it was told about.
struct Download
{
    // The string the service returned; the tests expect "success" or "failed".
    QString result;
    bool done = false;
    // -1 until the first progress call.
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
    int progressCalls = 0;

    // Whole percent, 0 while the total is unknown or zero; 49152 of 49152 bytes gives 100.
    int lastPercent() const { return lastTotal > 0 ? int(lastReceived * 100 / lastTotal) : 0; }
};

enum class Kind { image, video };

// url and target are taken by value, so the coroutine frame holds its own copies; state is a
// reference and must outlive the task.
QCoro::Task<> download(Kind kind, QString url, QString target, Download &state)
{
    auto onProgress = [&state](qint64 received, qint64 total) {
        state.lastReceived = received;
        state.lastTotal = total;
        ++state.progressCalls;
    };
    auto &service = MediaDownloadService::instance();
    if (kind == Kind::image)
        state.result = co_await service.downloadImageWithProgress(url, target, onProgress);
    else
        state.result = co_await service.downloadVideoWithProgress(url, target, onProgress);
    // Set only after the result is stored, so waitUntil can poll it.
    state.done = true;
}

// Records which paths the host was asked to convert.
class RecordingSrgbHost final : public ChannelHandler
{
public:
    QStringList calls;
    void handleMethodCall(const QString &, const QVariantMap &args, Reply reply) override
    {
        calls << args.value("path").toString();
        // Answers success at once, so the download is not held up.
        reply(ChannelResult::success(true));
    }
};

class MediaDownloadServiceTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        shop = TestEnv::run(resolveShopDataDirectory());
        // Named after the current test, so no two tests share files.
        folder = shop + "/imagedatas/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Serves a media file at /media/<name> and gives its address.
    QString serve(const QString &name, const QByteArray &bytes)
    {
        standin.serveFile("/media/" + name, bytes, "application/octet-stream");
        return standin.fileUrl("/media/" + name);
    }

    QList<StandinRequest> mediaRequests() const
    {
        QList<StandinRequest> media;
        // Only /media/ paths count; other requests to the standin are left out.
        for (const StandinRequest &request : standin.requests()) {
            if (request.path.startsWith("/media/"))
                media << request;
        }
        return media;
    }

    static QStringList leftovers(const QString &dir)
    {
        // Partial files, hidden ones included, left in the folder.
        return QDir(dir).entryList({"*.part"}, QDir::Files | QDir::Hidden);
    }

    QString shop;
    QString folder;
};

} // namespace

TEST_F(MediaDownloadServiceTest, NeverMoreThanFourTransfersAndWaitersInArrivalOrder)
{
    // The first four answer one after another, so the freed slots come at distinct moments.
    const int delays[] = {200, 300, 400, 500, 150, 150, 150};
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        names << QString("clip%1.mp4").arg(i + 1);
        standin.scriptPath("/media/" + names.last()).delay(delays[i]);
    }

    // At every request the server receives, count the transfers holding a slot on the client
    // (a finished transfer frees its slot before its file is flushed and renamed).
    std::vector<Download> downloads(7);
    // Sampled on each request's arrival at the server, so it is the highest number of held slots
    // seen.
    int mostInFlight = 0;
    QObject::connect(&standin, &ShopStandin::requestReceived, &standin, [&](const StandinRequest &) {
        mostInFlight = std::max(mostInFlight, MediaDownloadService::instance().gate().stats().active);
    });

    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 7; ++i)
        tasks.push_back(download(Kind::video, serve(names[i], mediaBytes(names[i])), folder + "/" + names[i], downloads[i]));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return std::all_of(downloads.begin(), downloads.end(), [](auto &d) { return d.done; }); }, 20000));

    // Exactly four: the limit is reached and never passed.
    EXPECT_EQ(mostInFlight, 4);
    QStringList order;
    for (const StandinRequest &request : mediaRequests())
        order << request.path.mid(7);
    ASSERT_EQ(order.size(), 7);
    // The first four may arrive in any order, but the three that waited go out in the order they
    // asked, clip5, clip6, clip7, as slots free.
    EXPECT_EQ(QSet<QString>(order.begin(), order.begin() + 4), QSet<QString>(names.begin(), names.begin() + 4));
    EXPECT_EQ(order.mid(4), names.mid(4));

    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(downloads[i].result, "success");
        EXPECT_EQ(TestEnv::readFile(folder + "/" + names[i]), mediaBytes(names[i]));
        EXPECT_EQ(downloads[i].lastTotal, mediaBytes(names[i]).size());
        EXPECT_EQ(downloads[i].lastPercent(), 100);
    }
    EXPECT_TRUE(leftovers(folder).isEmpty());
    EXPECT_EQ(MediaDownloadService::instance().gate().stats().active, 0);
    EXPECT_TRUE(LogCapture::mirrorText().contains(QRegularExpression(R"(\[INFO\]\[download\] gate acquired request_id=\d+ target=\S+/clip5.mp4 wait_ms=\d+ queue_len=1 active=4)")));
}

TEST_F(MediaDownloadServiceTest, RequestsForOneTargetShareOneDownload)
{
    const QString url = serve("shared.jpg", mediaBytes("shared"));
    const QString otherUrl = serve("other.jpg", mediaBytes("other"));
    // Held 200 ms, once, so the first download is still running when the second asks for the same
    // target.
    standin.scriptPath("/media/shared.jpg").delay(200).once();
    const QString target = folder + "/shared.jpg";

    Download first, second;
    auto a = download(Kind::image, url, target, first);
    // The joiner's own address is never fetched.
    auto b = download(Kind::image, otherUrl, target, second);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return first.done && second.done; }));

    EXPECT_EQ(first.result, "success");
    EXPECT_EQ(second.result, "success");
    // One request served both callers.
    EXPECT_EQ(mediaRequests().size(), 1);
    // The caller that joined an existing download gets no progress calls.
    EXPECT_EQ(second.progressCalls, 0);
    EXPECT_EQ(TestEnv::readFile(target), mediaBytes("shared"));
    EXPECT_TRUE(LogCapture::mirrorText().contains(QRegularExpression(R"(\[INFO\]\[download\] service dedup_hit request_id=\d+ target=)" +
                                                         QRegularExpression::escape(target))));

    // Once it has finished, the same target is fetched again.
    Download third;
    TestEnv::run(download(Kind::image, url, target, third));
    EXPECT_EQ(third.result, "success");
    // The second request comes from the third download.
    EXPECT_EQ(mediaRequests().size(), 2);
}

TEST_F(MediaDownloadServiceTest, MissingImageIsTriedThreeTimesAndLeavesTheOldFile)
{
    // A "%" in a name must reach the log lines as it is.
    const QString target = folder + "/gone%2.jpg";
    // Written first to show that a failure leaves the earlier file as it was.
    TestEnv::writeFile(target, "the previous picture");

    Download state;
    // "%25" in the address makes the server path "gone%2.jpg", while the target keeps the literal
    // "%2".
    TestEnv::run(download(Kind::image, standin.fileUrl("/media/gone%252.jpg"), target, state));

    EXPECT_EQ(state.result, "failed");
    const auto requests = mediaRequests();
    // Three attempts in all for an image.
    ASSERT_EQ(requests.size(), 3);
    // Waits of 300 and 600 ms between the attempts.
    EXPECT_GE(requests[1].receivedAt.toMSecsSinceEpoch() - requests[0].receivedAt.toMSecsSinceEpoch(), 300);
    EXPECT_GE(requests[2].receivedAt.toMSecsSinceEpoch() - requests[1].receivedAt.toMSecsSinceEpoch(), 600);
    EXPECT_EQ(TestEnv::readFile(target), "the previous picture");
    EXPECT_FALSE(QFile::exists(target + ".part"));
    const QString log = LogCapture::mirrorText();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Every attempt logs its own line, with its number, error_code=-1, file_in_use=false and
        // the 404.
        EXPECT_TRUE(log.contains(QRegularExpression(QString(R"(\[WARN\]\[download\] service failed request_id=\d+ attempt=%1 elapsed_ms=\d+ target=%2 error_code=-1 file_in_use=false error=.*404)")
                                                        .arg(attempt).arg(QRegularExpression::escape(target)))))
            << attempt;
    }
}

TEST_F(MediaDownloadServiceTest, BrokenTransfersNeverReplaceTheTarget)
{
    const struct
    {
        QString name;
        std::function<void(StandinScript &)> fault;
    } cases[] = {
        {"truncated.jpg", [](StandinScript &s) { s.truncatedBody(); }},
        {"closed.jpg", [](StandinScript &s) { s.closeConnection(); }},
        {"error.jpg", [](StandinScript &s) { s.status(500); }},
        // No media file is empty: a complete but empty answer is a failed attempt too.
        {"empty.jpg", [](StandinScript &s) { s.emptyBody(); }},
    };
    // Each target gets "kept" first, then a download whose answer is broken in one way.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString url = serve(c.name, mediaBytes(c.name));
        // The fault is scripted over the path already served with good bytes.
        c.fault(standin.scriptPath("/media/" + c.name));
        const QString target = folder + "/" + c.name;
        TestEnv::writeFile(target, "kept");

        Download state;
        TestEnv::run(download(Kind::image, url, target, state));
        EXPECT_EQ(state.result, "failed");
        EXPECT_EQ(TestEnv::readFile(target), "kept");
    }
    // Each broken answer cost one attempt (the HTTP stack may resend once by itself when the
    // connection drops before any byte).
    QMap<QString, int> perPath;
    for (const StandinRequest &request : mediaRequests())
        ++perPath[request.path];
    EXPECT_EQ(perPath.value("/media/truncated.jpg"), 3);
    EXPECT_EQ(perPath.value("/media/error.jpg"), 3);
    EXPECT_EQ(perPath.value("/media/empty.jpg"), 3);
    // At least three, since a resend by the HTTP stack adds a request.
    EXPECT_GE(perPath.value("/media/closed.jpg"), 3);
    EXPECT_TRUE(leftovers(folder).isEmpty());
}

TEST_F(MediaDownloadServiceTest, ASlowFirstByteIsBoundByTheReceiveLimitNotTheConnectLimit)
{
    // The object store may take a while to scale an image before it answers: longer than the
    // 15 s connect limit, well inside the 120 s receive limit.
    const QString url = serve("scaled.jpg", mediaBytes("scaled"));
    // 17000 ms before the first byte.
    standin.scriptPath("/media/scaled.jpg").delay(17000);
    const QString target = folder + "/scaled.jpg";

    Download state;
    TestEnv::run(download(Kind::image, url, target, state));

    EXPECT_EQ(state.result, "success");
    // One request: the wait did not end the attempt or bring a retry.
    EXPECT_EQ(mediaRequests().size(), 1);
    EXPECT_EQ(TestEnv::readFile(target), mediaBytes("scaled"));
}

TEST_F(MediaDownloadServiceTest, VideoIsTriedFiveTimes)
{
    const QString url = serve("film.mp4", mediaBytes("film", 200 * 1024));
    // The first four requests get 503 and the fifth gets the file.
    standin.scriptPath("/media/film.mp4").status(503).times(4);
    const QString target = folder + "/film.mp4";

    Download state;
    TestEnv::run(download(Kind::video, url, target, state));

    EXPECT_EQ(state.result, "success");
    EXPECT_EQ(TestEnv::readFile(target), mediaBytes("film", 200 * 1024));
    EXPECT_EQ(state.lastPercent(), 100);
    const auto requests = mediaRequests();
    ASSERT_EQ(requests.size(), 5);
    // The wait before attempt i+1 is at least i*300 ms: 300, 600, 900, then 1200.
    for (int i = 1; i < 5; ++i)
        EXPECT_GE(requests[i].receivedAt.toMSecsSinceEpoch() - requests[i - 1].receivedAt.toMSecsSinceEpoch(), i * 300);
    EXPECT_FALSE(QFile::exists(target + ".part"));
    // The success is logged with attempt=5.
    EXPECT_TRUE(LogCapture::mirrorText().contains(QRegularExpression(R"(service success request_id=\d+ attempt=5 elapsed_ms=\d+ target=)" +
                                                         QRegularExpression::escape(target))));
}

TEST_F(MediaDownloadServiceTest, OnlyDownloadedImagesAreNormalised)
{
    auto host = std::make_shared<RecordingSrgbHost>();
    ChannelRegistry::instance().registerHandler(ImageSrgbNormalizer::channelName, host);

    Download image, video, failed;
    TestEnv::run(download(Kind::image, serve("p.png", mediaBytes("p")), folder + "/p.png", image));
    TestEnv::run(download(Kind::video, serve("v.mp4", mediaBytes("v")), folder + "/v.mp4", video));
    standin.scriptPath("/media/bad.jpg").status(500);
    TestEnv::run(download(Kind::image, serve("bad.jpg", mediaBytes("bad")), folder + "/bad.jpg", failed));
    // Removed before the last download, which runs with no host at all.
    ChannelRegistry::instance().removeHandler(ImageSrgbNormalizer::channelName);

    EXPECT_EQ(image.result, "success");
    EXPECT_EQ(video.result, "success");
    EXPECT_EQ(failed.result, "failed");
    // Converted before it takes its final name, so a crash never leaves it unconverted there.
    EXPECT_EQ(host->calls, QStringList{folder + "/p.png.part"});
    EXPECT_TRUE(QFile::exists(folder + "/p.png"));
    EXPECT_TRUE(LogCapture::mirrorText().contains(QRegularExpression(R"(\[INFO\]\[download\] service srgb_normalize request_id=\d+ ok=true elapsed_ms=\d+ target=)" +
                                                         QRegularExpression::escape(folder + "/p.png"))));

    // Without a host side the download still succeeds.
    Download withoutHost;
    TestEnv::run(download(Kind::image, serve("q.jpg", mediaBytes("q")), folder + "/q.jpg", withoutHost));
    EXPECT_EQ(withoutHost.result, "success");
    // Without a host the conversion logs ok=false, yet the download still succeeds.
    EXPECT_TRUE(LogCapture::mirrorText().contains(QRegularExpression(R"(service srgb_normalize request_id=\d+ ok=false elapsed_ms=\d+ target=)" +
                                                         QRegularExpression::escape(folder + "/q.jpg"))));
}

// Holds the colour step's answer until the test gives it.
class HoldingSrgbHost final : public ChannelHandler
{
public:
    std::optional<Reply> held;
    // Keeps the reply unanswered, so the download waits at the conversion step until the test
    // answers.
    void handleMethodCall(const QString &, const QVariantMap &, Reply reply) override { held = std::move(reply); }
};

TEST_F(MediaDownloadServiceTest, TheBodyIsReportedBeforeTheFileIsFinishedAndNeverForAFailure)
{
    auto host = std::make_shared<HoldingSrgbHost>();
    ChannelRegistry::instance().registerHandler(ImageSrgbNormalizer::channelName, host);
    int bodies = 0;
    // The second callback counts the reports that the whole body has arrived.
    const DownloadProgress progress([](qint64, qint64) {}, [&bodies] { ++bodies; });
    auto fetch = [&progress](QString url, QString target, Download &state) -> QCoro::Task<> {
        state.result = co_await MediaDownloadService::instance().downloadImageWithProgress(url, target, progress);
        state.done = true;
    };

    const QString target = folder + "/p.jpg";
    Download image;
    // Kept in a variable so the task stays alive while the test waits on the host.
    QCoro::Task<> running = fetch(serve("p.jpg", mediaBytes("p")), target, image);
    // The host has been called, so the body is fully in and the file is still under its .part
    // name.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return host->held.has_value(); }));
    // The body is in and reported while the file is still being finished under its partial name.
    EXPECT_EQ(bodies, 1);
    EXPECT_FALSE(image.done);
    EXPECT_FALSE(QFile::exists(target));
    (*host->held)(ChannelResult::success(true));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return image.done; }));
    EXPECT_EQ(image.result, "success");
    EXPECT_EQ(bodies, 1);
    EXPECT_TRUE(QFile::exists(target));

    bodies = 0;
    Download failed;
    // missing.jpg is not served, so every attempt fails.
    TestEnv::run(fetch(standin.fileUrl("/media/missing.jpg"), folder + "/missing.jpg", failed));
    ChannelRegistry::instance().removeHandler(ImageSrgbNormalizer::channelName);
    EXPECT_EQ(failed.result, "failed");
    // A failed download never reports its body.
    EXPECT_EQ(bodies, 0);
}

TEST_F(MediaDownloadServiceTest, TargetsOutsideTheShopFolderAreRefusedUntouched)
{
    const QString url = serve("x.jpg", mediaBytes("x"));
    const QString outside = TestEnv::makeDir("outside");
    QDir().mkpath(folder);
    // A link inside the shop folder that leads outside it.
    ASSERT_TRUE(QFile::link(outside, folder + "/escape"));
    TestEnv::writeFile(outside + "/victim.jpg", "untouched");
    TestEnv::writeFile(outside + "/victim.jpg.part", "untouched");

    // Traversal with "..", a link to an existing file, a link to a new path, an absolute path
    // outside, the shop folder itself, and a relative path.
    const QStringList targets = {
        folder + "/../../../x.jpg",
        folder + "/escape/victim.jpg",
        folder + "/escape/sub/new.jpg",
        outside + "/new.jpg",
        shop,
        "relative.jpg",
    };
    for (const QString &target : targets) {
        Download state;
        TestEnv::run(download(Kind::image, url, target, state));
        EXPECT_EQ(state.result, "failed") << target.toStdString();
        // Each refusal logs its reason with the target exactly as given.
        EXPECT_TRUE(LogCapture::mirrorText().contains("service refused request_id=") && LogCapture::mirrorText().contains("reason=outside_shop_folder target=" + target))
            << target.toStdString();
    }
    // No refused target led to a request.
    EXPECT_TRUE(mediaRequests().isEmpty());
    EXPECT_EQ(TestEnv::readFile(outside + "/victim.jpg"), "untouched");
    EXPECT_EQ(TestEnv::readFile(outside + "/victim.jpg.part"), "untouched");
    // Nothing was created outside: no new.jpg, no sub folder, no partial file.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"victim.jpg", "victim.jpg.part"}));
    EXPECT_FALSE(QFile::exists(QFileInfo(shop).dir().filePath("x.jpg")));
}

TEST_F(MediaDownloadServiceTest, OnlyWebAddressesAreFetched)
{
    const QString port = QString::number(standin.port());
    // A file address, a data address, ftp, http with no path, http with only "/", a relative path
    // and an empty string.
    const QStringList addresses = {
        "file:///etc/hostname",
        "data:image/png;base64,iVBORw0KGgo=",
        "ftp://127.0.0.1:" + port + "/media/a.jpg",
        "http://127.0.0.1:" + port,
        "http://127.0.0.1:" + port + "/",
        "media/a.jpg",
        "",
    };
    // Cleared, so the count below sees only these refusals.
    LogCapture::clearMirror();
    for (const QString &address : addresses) {
        Download state;
        TestEnv::run(download(Kind::image, address, folder + "/a.jpg", state));
        EXPECT_EQ(state.result, "failed") << address.toStdString();
    }
    EXPECT_TRUE(standin.requests().isEmpty());
    // Refused once each, never tried.
    EXPECT_EQ(LogCapture::mirrorLinesWith("reason=unsupported_address").size(), addresses.size());
    // No address got as far as the start of an attempt.
    EXPECT_TRUE(LogCapture::mirrorLinesWith("service start").isEmpty());
    EXPECT_FALSE(QFile::exists(folder + "/a.jpg"));
}

TEST_F(MediaDownloadServiceTest, ATargetFolderThatCannotBeMadeEndsTheDownloadWithoutARequest)
{
    const QString url = serve("blocked.jpg", mediaBytes("blocked"));
    // A file stands where the target's folder would be made.
    TestEnv::writeFile(folder + "/blocked", "a file");
    const QString target = folder + "/blocked/inner/blocked.jpg";

    Download state;
    TestEnv::run(download(Kind::image, url, target, state));

    EXPECT_EQ(state.result, "failed");
    EXPECT_TRUE(mediaRequests().isEmpty());
    const QStringList lines = LogCapture::mirrorLinesWith("service error");
    ASSERT_EQ(lines.size(), 1);
    // The folder cannot be made because "blocked" is a file, so error_code is ENOTDIR.
    EXPECT_TRUE(lines.first().contains(QStringLiteral("stage=create_target_dir target=%1 error_code=%2 ").arg(target).arg(ENOTDIR)))
        << lines.first().toStdString();
    // Failing to make the folder is logged as an error, not as a failed attempt.
    EXPECT_TRUE(LogCapture::mirrorLinesWith("service failed").isEmpty());
    EXPECT_EQ(TestEnv::readFile(folder + "/blocked"), "a file");
}

TEST_F(MediaDownloadServiceTest, APartialFileLeftFromBeforeIsReplacedNeverWrittenThrough)
{
    const QByteArray body = mediaBytes("fresh");
    const QString url = serve("fresh.jpg", body);
    const QString outside = TestEnv::makeDir("outside_partial");
    TestEnv::writeFile(outside + "/other.jpg", "untouched");
    QDir().mkpath(folder);
    // One leftover is plain bytes of an earlier run, the other a link planted under the partial name.
    TestEnv::writeFile(folder + "/stale.jpg.part", "bytes of an earlier run");
    ASSERT_TRUE(QFile::link(outside + "/other.jpg", folder + "/linked.jpg.part"));

    // Both downloads succeed and write the fresh body under the final name.
    for (const QString &name : {QStringLiteral("stale.jpg"), QStringLiteral("linked.jpg")}) {
        Download state;
        TestEnv::run(download(Kind::image, url, folder + "/" + name, state));
        EXPECT_EQ(state.result, "success") << name.toStdString();
        EXPECT_EQ(TestEnv::readFile(folder + "/" + name), body) << name.toStdString();
    }
    EXPECT_TRUE(leftovers(folder).isEmpty());
    // The linked partial file was replaced, not written through, so the file it pointed to is
    // untouched.
    EXPECT_EQ(TestEnv::readFile(outside + "/other.jpg"), "untouched");
}
