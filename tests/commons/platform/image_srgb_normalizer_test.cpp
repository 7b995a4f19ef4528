/*
 * Drives ImageSrgbNormalizer through FakeSrgbHost, which each test's SetUp registers under the
 * normalizer's channel name and TearDown removes again. The tests cover which paths are sent at
 * all and which reply values count as success. They also cover logging when the handler is missing
 * or fails, ensureNormalized's single try per trimmed path and its check for a real change, and
 * how many calls ensureNormalizedMany keeps running at once. A last test reads thumbnail paths out
 * of JSON list items without any channel.
 */
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/platform/method_channel.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Stands in for the host: answers every call with `answer` after a short pause, and may touch
// the file to show a conversion.
class FakeSrgbHost final : public ChannelHandler
{
public:
    // Every call is answered with this value; tests swap it between calls to check how each reply
    // is read.
    ChannelResult answer = ChannelResult::success(true);
    // When set, text is appended to the file before answering, so its content differs afterwards;
    // ensureNormalized is expected to report true only then.
    bool rewriteFile = false;
    QStringList calls;
    // running counts calls whose delayed reply has not fired yet, and mostRunning keeps the
    // highest count seen; that peak is how the tests measure concurrency.
    int running = 0;
    int mostRunning = 0;

    void handleMethodCall(const QString &method, const QVariantMap &args, Reply reply) override
    {
        EXPECT_EQ(method, "normalizeToSrgb");
        const QString path = args.value("path").toString();
        calls << path;
        // The count goes up when the call arrives and down only inside the timer, so overlapping
        // calls raise the peak.
        mostRunning = std::max(mostRunning, ++running);
        // The 20 ms delay keeps each call outstanding long enough for calls started together to
        // overlap. The path and reply are captured by value because the handler returns before the
        // timer fires.
        QTimer::singleShot(20, [this, path, reply] {
            if (rewriteFile)
                TestEnv::writeFile(path, TestEnv::readFile(path) + "converted");
            --running;
            reply(answer);
        });
    }
};

class ImageSrgbNormalizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_shared<FakeSrgbHost>();
        ChannelRegistry::instance().registerHandler(ImageSrgbNormalizer::channelName, host, "ImageSrgbPlugin");
        // A folder named after the current test gives each test its own file paths.
        dir = TestEnv::makeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { ChannelRegistry::instance().removeHandler(ImageSrgbNormalizer::channelName); }

    // Creates the file with placeholder bytes and returns its untrimmed full path; it is also used
    // to make a file appear after a call has already been tried.
    QString image(const QString &name)
    {
        const QString path = dir + "/" + name;
        TestEnv::writeFile(path, "image bytes");
        return path;
    }

    std::shared_ptr<FakeSrgbHost> host;
    QString dir;
};

} // namespace

TEST_F(ImageSrgbNormalizerTest, OnlyExistingRasterFilesAreSent)
{
    const struct
    {
        QString name;
        bool sent;
    } cases[] = {
        {"a.JPG", true}, {"b.jpeg", true}, {"c.png", true}, {"d.webp", true}, {"e.jfif", true},
        {"noext", true}, {"trailing.", true}, {"f.gif", false}, {"g.mp4", false},
    };
    for (const auto &c : cases) {
        host->calls.clear();
        const QString path = image(c.name);
        // The path is padded with spaces, yet the host must record it unpadded, so trimming
        // happens before sending. The results also show the extension check ignores case (a.JPG),
        // and names without an extension or with a trailing dot are still sent.
        EXPECT_EQ(TestEnv::run(ImageSrgbNormalizer::normalizeFile("  " + path + " ")), c.sent) << c.name.toStdString();
        EXPECT_EQ(host->calls, c.sent ? QStringList{path} : QStringList{}) << c.name.toStdString();
    }
    // A dot in a folder name with an extension-less file: the last dot decides.
    QDir().mkpath(dir + "/v1.2");
    TestEnv::writeFile(dir + "/v1.2/photo", "x");
    host->calls.clear();
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::normalizeFile(dir + "/v1.2/photo")));
    // A raster extension alone is not enough: a file that does not exist, like a blank path, is
    // never sent.
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::normalizeFile(dir + "/missing.jpg")));
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::normalizeFile("   ")));
    EXPECT_TRUE(host->calls.isEmpty());
}

TEST_F(ImageSrgbNormalizerTest, OnlyTrueOneOrTrueTextCountAsSuccess)
{
    const QString path = image("photo.jpg");
    const struct
    {
        QVariant value;
        bool ok;
    } cases[] = {
        {true, true}, {1, true}, {1.0, true}, {QString("true"), true},
        {false, false}, {0, false}, {QString("1"), false}, {QVariant(), false}, {2, false},
    };
    for (const auto &c : cases) {
        host->answer = ChannelResult::success(c.value);
        EXPECT_EQ(TestEnv::run(ImageSrgbNormalizer::normalizeFile(path)), c.ok) << c.value.toString().toStdString();
    }
    // The successful and the refused answers each leave an INFO line with the matching ok= value.
    const QString log = LogCapture::mirrorText();
    EXPECT_TRUE(log.contains("[INFO][image_srgb] normalize path=" + path + " ok=true"));
    EXPECT_TRUE(log.contains("[INFO][image_srgb] normalize path=" + path + " ok=false"));

    host->answer = ChannelResult::failure("decoder crashed");
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::normalizeFile(path)));
    EXPECT_TRUE(LogCapture::mirrorText().contains("[WARN][image_srgb] normalize failed path=" + path + " error=decoder crashed"));
}

TEST_F(ImageSrgbNormalizerTest, MissingHostSideIsLoggedAndCountsAsFailure)
{
    ChannelRegistry::instance().removeHandler(ImageSrgbNormalizer::channelName);
    const QString path = image("photo.png");
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::normalizeFile(path)));
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::ensureNormalized(path)));
    // Both entry points log the missing handler once each, which gives the count of two.
    EXPECT_EQ(LogCapture::mirrorText().count("[WARN][image_srgb] normalize skipped missing_plugin path=" + path), 2);
}

TEST_F(ImageSrgbNormalizerTest, EnsureNormalizedRunsOncePerPathAndReportsRealChanges)
{
    const QString changed = image("changed.jpg");
    host->rewriteFile = true;
    EXPECT_TRUE(TestEnv::run(ImageSrgbNormalizer::ensureNormalized(changed)));
    // The padded form trims to the same path, so the one try is already used up: false is returned
    // and the host gets no second call.
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::ensureNormalized(" " + changed + "  ")));
    EXPECT_EQ(host->calls.size(), 1);

    // The host says yes but leaves the file as it was (already sRGB).
    host->rewriteFile = false;
    // The host answers true but the file is unchanged, so a successful call alone does not count
    // as a change.
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::ensureNormalized(image("already.jpg"))));

    // A missing file or a failed call still uses up the path's one try.
    const QString late = dir + "/late.jpg";
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::ensureNormalized(late)));
    image("late.jpg");
    EXPECT_FALSE(TestEnv::run(ImageSrgbNormalizer::ensureNormalized(late)));
    // The two calls are the changed and already files; late never reached the host, not even after
    // the file was created.
    EXPECT_EQ(host->calls.size(), 2);
}

TEST_F(ImageSrgbNormalizerTest, EnsureNormalizedManyTakesDistinctPathsFourAtATime)
{
    host->rewriteFile = true;
    const QString a = image("a.jpg");
    const QString b = image("b.jpg");
    // The padded duplicate and the empty entry are dropped, leaving a and b. They are sent in
    // input order, and a peak of two shows both ran at the same time.
    EXPECT_EQ(TestEnv::run(ImageSrgbNormalizer::ensureNormalizedMany({a, " " + a + " ", "", b})).size(), 2);
    EXPECT_EQ(host->calls, QStringList({a, b}));
    EXPECT_EQ(host->mostRunning, 2);

    host->calls.clear();
    host->mostRunning = 0;
    QStringList many;
    for (int i = 0; i < 9; ++i)
        many << image(QString("m%1.png").arg(i));
    const QStringList result = TestEnv::run(ImageSrgbNormalizer::ensureNormalizedMany(many));
    EXPECT_EQ(QSet<QString>(result.begin(), result.end()), QSet<QString>(many.begin(), many.end()));
    // Nine files but a peak of four: at most four calls are outstanding at once. The result is
    // compared as a set, so its order is not checked.
    EXPECT_EQ(host->mostRunning, 4);
    EXPECT_TRUE(TestEnv::run(ImageSrgbNormalizer::ensureNormalizedMany({" ", ""})).isEmpty());
}

TEST(ImageSrgbNormalizerThumbs, TrimmedTextThumbsInOrder)
{
    const Json items = Json::parse(R"([
        {"_thumb": "  /a/1.jpg "}, {"_thumb": 5}, "not a map", {"_thumb": "   "},
        {"other": "/x.jpg"}, {"_thumb": "/a/2.jpg"}, {"_thumb": "/a/1.jpg"}
    ])");
    // Only string _thumb values are taken, trimmed, and blank ones are skipped; numbers,
    // non-objects and items without _thumb are ignored. The duplicate stays, in input order.
    EXPECT_EQ(ImageSrgbNormalizer::thumbPathsFromListItems(items), QStringList({"/a/1.jpg", "/a/2.jpg", "/a/1.jpg"}));
    // Input that is not an array yields an empty list.
    EXPECT_TRUE(ImageSrgbNormalizer::thumbPathsFromListItems(Json::object()).isEmpty());
}
