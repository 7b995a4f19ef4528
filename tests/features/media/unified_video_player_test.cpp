// The video player on real files and GStreamer: what shows, which engine lives, what is logged.
#include "features/media/unified_video_player.h"

#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/test_videos.h"

#include <QAudioOutput>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Fixture shared by every test here. The suite makes two real clips once, each test shows a
// 640x480 window, and make() parents one player to that window. Log counts start from an empty
// mirror in each test, so they refer only to that test.
class UnifiedVideoPlayerTest : public ::testing::Test
{
protected:
    // Both clips are made before any test runs. The 160x120 clip has a 4:3 shape and the 320x180
    // clip has 16:9; tests use these shapes to tell which file is playing. Because of &&, a
    // failure on the first clip skips the second, and why keeps the reason for SetUp to print.
    static void SetUpTestSuite()
    {
        s_dir = TestEnv::makeDir(QStringLiteral("videos"));
        QString why;
        s_ok = TestVideos::makeMp4(s_dir + QStringLiteral("/clip.mp4"), 160, 120, 30, &why)
            && TestVideos::makeMp4(s_dir + QStringLiteral("/other.mp4"), 320, 180, 30, &why);
        s_why = why;
    }

    void SetUp() override
    {
        // This fails every test with GStreamer's reason rather than letting each one time out on a
        // missing file.
        ASSERT_TRUE(s_ok) << "GStreamer could not make the test videos: " << s_why.toStdString();
        LogCapture::clearMirror();
        window.resize(640, 480);
        window.show();
    }
    // Deleting through the QPointer does nothing if the player is already gone. Resetting the
    // clock stops a test's stubbed clock from reaching later tests.
    void TearDown() override
    {
        delete player;
        UnifiedVideoPlayer::setClockForTests({});
    }

    // The player is kept in the fixture so TearDown deletes it. It is muted unless told otherwise,
    // and it fills the whole window.
    UnifiedVideoPlayer *make(const QString &path, UnifiedVideoPlayer::Options options = {}, bool muted = true)
    {
        player = new UnifiedVideoPlayer(path, muted, std::move(options), &window);
        player->setGeometry(window.rect());
        player->show();
        return player;
    }
    // Live engines: disposed ones are renamed at once and deleted on the next turn of the loop.
    QList<QMediaPlayer *> liveEngines() const
    {
        return player->findChildren<QMediaPlayer *>(QStringLiteral("unifiedVideoEngine"));
    }
    // Counts by type alone, so engines already renamed but not yet deleted are included. Waiting
    // for 0 therefore needs the event loop to turn.
    int allEngines() const { return int(player->findChildren<QMediaPlayer *>().size()); }
    bool waitPlaying() const
    {
        // Waits up to 30 seconds, since the pipeline may be slow to start.
        return TestEnv::waitUntil([&] { return player->isReady() && player->isPlaying(); }, 30000);
    }
    static QStringList phaseLines(const QString &phase)
    {
        return LogCapture::mirrorLinesWith(QStringLiteral("phase=") + phase);
    }
    static QString clip() { return s_dir + QStringLiteral("/clip.mp4"); }
    static QString other() { return s_dir + QStringLiteral("/other.mp4"); }

    QWidget window;
    // QPointer turns null if the player is destroyed first, so TearDown never deletes it twice.
    QPointer<UnifiedVideoPlayer> player;
    static inline QString s_dir;
    static inline bool s_ok = false;
    static inline QString s_why;
};

// With no path the player must wait in its loading view. It must not treat the missing path as an
// error.
TEST_F(UnifiedVideoPlayerTest, NoPathStaysLoadingWithoutAnError)
{
    make(QString());
    EXPECT_EQ(player->phase(), "start_init_no_path");
    // Gives any deferred work time to run, so a late error would be caught.
    QTest::qWait(200);
    EXPECT_NE(player->findChild<QWidget *>(QStringLiteral("videoLoading")), nullptr);
    EXPECT_FALSE(player->isErrored());
    EXPECT_EQ(player->findChild<QLabel *>(QStringLiteral("videoErrorText")), nullptr);
    EXPECT_EQ(phaseLines(QStringLiteral("start_init_no_path")).size(), 1);
    EXPECT_EQ(phaseLines(QStringLiteral("init_state")).value(0).contains(QStringLiteral("backend=auto platform=linux sourcePath=null")),
              true);
}

// One row of the table: name gives both the file name and the test name, and text is the error the
// player must show.
struct BadFileCase
{
    const char *name;
    QByteArray bytes; // null: no file at all
    const char *text;
};
// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const BadFileCase &c, std::ostream *os) { *os << c.name; }

class UnifiedVideoPlayerBadFile : public UnifiedVideoPlayerTest, public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P(UnifiedVideoPlayerBadFile, ShowsItsTextWithoutMakingAnEngine)
{
    const QString path = TestEnv::makeDir(QStringLiteral("bad")) + u'/' + QString::fromUtf8(GetParam().name) + ".mp4";
    // A null array writes no file, while an empty but non-null array writes a file of zero bytes.
    if (!GetParam().bytes.isNull())
        TestEnv::writeFile(path, GetParam().bytes);
    // The static counter shows that these checks reject the file before any engine is built.
    const int before = UnifiedVideoPlayer::enginesCreated();
    make(path);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return player->isErrored(); }, 30000));
    EXPECT_EQ(player->errorText(), QString::fromUtf8(GetParam().text));
    auto *label = player->findChild<QLabel *>(QStringLiteral("videoErrorText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(UnifiedVideoPlayer::enginesCreated(), before);
    const QStringList warn = LogCapture::mirrorLinesWith(QStringLiteral("unified_player_error inst=#"));
    // Exactly one warning per player instance, logged at WARN with no engine attached.
    ASSERT_EQ(warn.size(), 1);
    EXPECT_TRUE(warn.first().contains(QStringLiteral("[WARN][video]")));
    EXPECT_TRUE(warn.first().contains(QStringLiteral("engine=_Engine.none")));
}

// The name generator gives the tests the names "missing" and "empty".
INSTANTIATE_TEST_SUITE_P(Table, UnifiedVideoPlayerBadFile,
                         ::testing::Values(BadFileCase{"missing", QByteArray(), "视频文件不存在或已被移除"},
                                           BadFileCase{"empty", QByteArray(""), "视频文件大小为 0（疑似下载未完成或损坏）"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnifiedVideoPlayerTest, AFileThatIsNoVideoShowsTheEnginesFailure)
{
    const QString path = TestEnv::makeDir(QStringLiteral("junk")) + QStringLiteral("/junk.mp4");
    // 4096 bytes of 'x' pass the existence and size checks, so only the engine can fail. It does,
    // and it must then be disposed.
    TestEnv::writeFile(path, QByteArray(4096, 'x'));
    make(path);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return player->isErrored(); }, 30000));
    EXPECT_FALSE(player->errorText().isEmpty());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return allEngines() == 0; }));
    EXPECT_EQ(player->phase(), "errored");
}

TEST_F(UnifiedVideoPlayerTest, PlaysALocalFileMutedAndLoopedAtItsOwnShape)
{
    QList<qint64> durations;
    UnifiedVideoPlayer::Options options;
    options.onDurationChanged = [&](qint64 ms) { durations << ms; };
    // Repeated separators and dot segments are cleaned before the check.
    make(s_dir + QStringLiteral("//./sub/../clip.mp4"), options);
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(phaseLines(QStringLiteral("start_init_check_file")).value(0).endsWith(QStringLiteral("path=") + clip()), true);
    EXPECT_EQ(player->engine(), UnifiedVideoPlayer::Engine::videoPlayer);
    ASSERT_EQ(liveEngines().size(), 1);
    QMediaPlayer *engine = liveEngines().first();
    EXPECT_EQ(engine->loops(), QMediaPlayer::Infinite);
    EXPECT_EQ(engine->audioOutput(), nullptr) << "muted: no sound device is opened";
    EXPECT_FALSE(durations.isEmpty());
    // 160x120 gives 160/120 = 4/3 exactly, so the tolerance covers only floating-point noise.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return qAbs(player->aspectRatio() - 4.0 / 3.0) < 1e-9; }, 10000));
    auto *surface = player->findChild<QWidget *>(QStringLiteral("videoSurface"));
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isVisible());
    // A looser tolerance allows for the surface's width and height being whole pixels.
    EXPECT_NEAR(double(surface->width()) / surface->height(), 4.0 / 3.0, 0.02) << "letter-boxed, not stretched";

    // Two seconds of video: still playing well after its end.
    QTest::qWait(3000);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->phase(), "start_init_file_ok");
}

TEST_F(UnifiedVideoPlayerTest, VolumeIsHeldWithinItsScaleAndMutingOnlySetsIt)
{
    make(clip());
    ASSERT_TRUE(waitPlaying());
    QMediaPlayer *engine = player->enginePlayer();
    // The token must not change, which shows that volume and mute changes never rebuild the
    // engine.
    const int token = player->initToken();
    // Volumes outside the scale are clamped: 150 gives 1.0 and -5 gives 0.0.
    player->setVolume(150);
    EXPECT_EQ(engine->audioOutput()->volume(), 1.0f);
    player->setVolume(-5);
    EXPECT_EQ(engine->audioOutput()->volume(), 0.0f);
    player->setMuted(false);
    EXPECT_EQ(engine->audioOutput()->volume(), 1.0f);
    EXPECT_EQ(player->initToken(), token) << "no new initialisation";
    EXPECT_EQ(player->enginePlayer(), engine);
}

TEST_F(UnifiedVideoPlayerTest, ASourceChangeDuringInitialisationLeavesOneLivePlayer)
{
    make(clip());
    // Waiting until the first engine exists makes the source change land while that engine is
    // still initialising.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return allEngines() == 1; }, 10000)) << "the first engine is initialising";
    player->setSourcePath(other());
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return allEngines() == 1; }, 10000));
    ASSERT_EQ(liveEngines().size(), 1);
    EXPECT_EQ(liveEngines().first()->source(), QUrl::fromLocalFile(other()));
    EXPECT_EQ(phaseLines(QStringLiteral("did_update_widget_reinit")).value(0).contains(
                  QStringLiteral("sourceChanged=true backendChanged=false")),
              true);
    // other.mp4 is 320x180, so 320/180 = 16/9 confirms that the new clip is the one shown.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return qAbs(player->aspectRatio() - 16.0 / 9.0) < 1e-9; }));
}

TEST_F(UnifiedVideoPlayerTest, ReleaseLeavesNoPlayerAndRestoreStartsAfresh)
{
    make(clip());
    ASSERT_TRUE(waitPlaying());
    const int token = player->initToken();
    // After release the engine is dropped at once, and the released view replaces the video.
    player->releaseForBackground();
    EXPECT_TRUE(player->isReleased());
    EXPECT_EQ(player->enginePlayer(), nullptr);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return allEngines() == 0; }));
    EXPECT_NE(player->findChild<QWidget *>(QStringLiteral("videoReleased")), nullptr);

    // Ignored while released: nothing logged, nothing made.
    player->play();
    player->seekTo(500);
    player->releaseForBackground();
    // Only the first release logs, so the later calls must have done nothing.
    EXPECT_EQ(phaseLines(QStringLiteral("release_for_background")).size(), 1);
    EXPECT_EQ(allEngines(), 0);

    player->restoreForForeground();
    // A larger token shows that restore runs a whole new initialisation rather than resuming the
    // old one.
    EXPECT_GT(player->initToken(), token);
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(phaseLines(QStringLiteral("restore_for_foreground")).size(), 1);
    EXPECT_EQ(liveEngines().size(), 1);
}

TEST_F(UnifiedVideoPlayerTest, ReleaseDuringInitialisationStopsItAndRestoreInitialisesTheNewPath)
{
    make(clip());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return allEngines() == 1; }, 10000));
    // The player is released while the first engine is still starting, and then it is given a new
    // path.
    player->releaseForBackground();
    player->setSourcePath(other());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return player->phase() == "start_init_aborted_after_exists"; }, 10000));
    EXPECT_TRUE(phaseLines(QStringLiteral("start_init_aborted_after_exists"))
                    .value(0)
                    .endsWith(QStringLiteral("disposed=false mounted=true released=true")));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return allEngines() == 0; }, 30000));
    EXPECT_FALSE(player->isReady());

    // Restore must pick up the path set while released, not the one that was initialising.
    player->restoreForForeground();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(player->enginePlayer()->source(), QUrl::fromLocalFile(other()));
}

TEST_F(UnifiedVideoPlayerTest, PlayIsIgnoredWhileErrored)
{
    make(s_dir + QStringLiteral("/nothing-here.mp4"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return player->isErrored(); }));
    // Clearing first means any log line from the calls below would make the text non-empty.
    LogCapture::clearMirror();
    player->play();
    player->pause();
    player->setVolume(50);
    EXPECT_TRUE(LogCapture::mirrorText().isEmpty());
    EXPECT_EQ(allEngines(), 0);
}

TEST_F(UnifiedVideoPlayerTest, PositionsAreReportedAtMostOncePer200Ms)
{
    // A frozen clock lets the test decide how much time passes between position reports.
    auto clock = std::chrono::steady_clock::now();
    UnifiedVideoPlayer::setClockForTests([&] { return clock; });
    QList<qint64> positions;
    UnifiedVideoPlayer::Options options;
    options.onPositionChanged = [&](qint64 ms) { positions << ms; };
    make(clip(), options);
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !positions.isEmpty(); }, 10000));
    // The player notifies many times here, but with no time passing on its clock only the first
    // report gets through.
    QTest::qWait(800); // many notifications, no time passes on the player's clock
    EXPECT_EQ(positions.size(), 1);
    // At 199 ms the interval is not yet up, so the count stays at 1.
    clock += 199ms;
    QTest::qWait(400);
    EXPECT_EQ(positions.size(), 1);
    // At 199 + 1 = 200 ms the interval is reached, and one more report is allowed.
    clock += 1ms;
    EXPECT_TRUE(TestEnv::waitUntil([&] { return positions.size() == 2; }, 10000));
}

TEST_F(UnifiedVideoPlayerTest, FramesArePaintedWithinTheWidgetTreeSoWidgetsOverThemStayVisible)
{
    make(clip());
    ASSERT_TRUE(waitPlaying());
    // A bar laid over the video, as the home menu and the playback bar are.
    QWidget bar(&window);
    bar.setAutoFillBackground(true);
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Window, Qt::red);
    bar.setPalette(palette);
    bar.setGeometry(0, 400, 640, 40);
    bar.show();
    bar.raise();
    // Samples the centre row every 10 pixels over 200 pixels, which is 21 points. Any point with a
    // grey value above 40 counts as a drawn frame, not a black window.
    auto litVideo = [&](const QImage &shot) {
        const QPoint centre = window.rect().center();
        for (int x = centre.x() - 100; x <= centre.x() + 100; x += 10) {
            if (qGray(shot.pixel(x, centre.y())) > 40)
                return true;
        }
        return false;
    };
    QImage shot;
    // A surface drawn in a window of its own never shows up in the widget tree's picture.
    EXPECT_TRUE(TestEnv::waitUntil([&] {
        shot = window.grab().toImage();
        return litVideo(shot);
    }, 10000));
    // The bar must stay on top of the video rather than be covered by it.
    EXPECT_EQ(QColor(shot.pixel(320, 420)), QColor(Qt::red));
}

TEST_F(UnifiedVideoPlayerTest, ATapAnywhereCallsOnTap)
{
    int taps = 0;
    UnifiedVideoPlayer::Options options;
    options.onTap = [&] { ++taps; };
    // A corner click and a centre click of the loading view must each reach onTap.
    make(QString(), options); // the loading view is tappable too
    QTest::mouseClick(player, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(player, Qt::LeftButton, {}, player->rect().center());
    EXPECT_EQ(taps, 2);
}

} // namespace
