// The playback bar on an injected clock: which positions it shows around drags and seeks, what it
// asks of the player, when it shows at all, and that clicks on it stay on it. Also the video pages'
// own 800/200 ms filter.
#include "widgets/pic_look_chrome_icon_button.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "features/media/video_bar_position_filter.h"
#include "features/media/video_playback_bar.h"
#include "features/media/video_position_throttle.h"
#include "features/media/video_seek_slider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <stdexcept>

// Ends a scrub at a value, as a release of the slider does.
class VideoPlaybackBarTestPeer
{
public:
    static QCoro::Task<> finishScrub(VideoPlaybackBar &bar, double valueMs) { return bar._finishScrub(valueMs); }
};

namespace {

// A page under the bar that counts the presses reaching it.
class CountingPage : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

class VideoPlaybackBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VideoPlaybackBar::setClockForTests([this] { return nowMs; });
        page.resize(800, 600);
        bar = new VideoPlaybackBar(
            [this]() -> QCoro::Task<> {
                calls << QStringLiteral("play");
                co_return;
            },
            [this]() -> QCoro::Task<> {
                calls << QStringLiteral("pause");
                co_return;
            },
            [this](qint64 ms) -> QCoro::Task<> {
                calls << QStringLiteral("seek %1").arg(ms);
                if (failSeek)
                    throw std::runtime_error("engine gone");
                co_return;
            },
            &page);
        bar->setInsets(28, 68);
        page.show();
    }
    void TearDown() override { VideoPlaybackBar::setClockForTests({}); }

    VideoSeekSlider *slider() const { return bar->findChild<VideoSeekSlider *>(); }
    QPoint sliderPointAt(double fraction) const
    {
        const double left = VideoSeekSlider::kOverlayRadius;
        const double width = slider()->width() - 2 * VideoSeekSlider::kOverlayRadius;
        return QPoint(int(left + fraction * width), slider()->height() / 2);
    }

    qint64 nowMs = 1000000;
    QStringList calls;
    bool failSeek = false;
    CountingPage page;
    VideoPlaybackBar *bar = nullptr;
};

TEST_F(VideoPlaybackBarTest, ShowsOnlyFromOneMillisecondOnAtItsPlace)
{
    const struct
    {
        double duration;
        bool shown;
        int maximum;
    } cases[] = {{0, false, 0}, {0.9, false, 0}, {1, true, 1}, {90000.7, true, 90000}};
    for (const auto &c : cases) {
        bar->setArguments(false, 0, c.duration);
        EXPECT_EQ(bar->isVisible(), c.shown) << c.duration;
        if (c.shown) {
            EXPECT_EQ(slider()->maximum(), c.maximum) << c.duration;
            EXPECT_EQ(bar->geometry(), QRect(28, 600 - 68 - 40, 800 - 28 - 28, 40)) << c.duration;
        }
    }
}

// Each case starts a drag from position 1000 of 60000 and ends it. The end value is rounded with
// llround and clamped to 0..60000: 12345.5 gives 12346, 12345.4 gives 12345, 999999 gives 60000
// and -20 gives 0. Pause and play wrap the seek only when the bar was told the video was playing.
TEST_F(VideoPlaybackBarTest, DragEndsSeekRoundedAndClampedAndResumeOnlyWhatPlayed)
{
    const struct
    {
        bool playing;
        double end;
        QStringList calls;
    } cases[] = {
        {true, 12345.5, {"pause", "seek 12346", "play"}},
        {false, 12345.4, {"seek 12345"}},
        {false, 999999, {"seek 60000"}},
        {false, -20, {"seek 0"}},
    };
    for (const auto &c : cases) {
        calls.clear();
        bar->setArguments(c.playing, 1000, 60000);
        // Emitting the slider's press signal starts a drag without a real mouse, so the end of the
        // scrub can be driven through the peer.
        Q_EMIT slider()->sliderPressed();
        EXPECT_TRUE(bar->isDragging());
        TestEnv::run(VideoPlaybackBarTestPeer::finishScrub(*bar, c.end));
        EXPECT_EQ(calls, c.calls) << c.end;
        EXPECT_FALSE(bar->isDragging());
        // The slider rests on the same rounded, clamped target that was sent to the seek callback.
        EXPECT_EQ(bar->sliderValue(), std::clamp<qint64>(std::llround(c.end), 0, 60000));
        nowMs += 5000; // let the seek window of this case end
    }
}

// A single click on the track behaves like a short drag, so it pauses, seeks and plays again. The
// play/pause button only asks for the opposite of the state last given to setArguments.
TEST_F(VideoPlaybackBarTest, AClickOnTheTrackSeeksThereWhileTheButtonToggles)
{
    bar->setArguments(true, 0, 10000);
    QTest::mouseClick(slider(), Qt::LeftButton, {}, sliderPointAt(0.5));
    // The click's scrub finishes as a task, so the calls are read only once the drag has ended.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !bar->isDragging(); }));
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0], "pause");
    // "seek " is five characters, so mid(5) leaves only the number. The 100 ms tolerance allows
    // for the click landing on a whole pixel rather than the exact middle.
    EXPECT_NEAR(calls[1].mid(5).toLongLong(), 5000, 100);
    EXPECT_EQ(calls[2], "play");

    calls.clear();
    auto *button = bar->findChild<PicLookChromeIconButton *>(QStringLiteral("videoPlayPauseButton"));
    EXPECT_EQ(button->kind(), PicLookChromeIconKind::pause);
    // The click only records a request. The test then reports the paused state itself through
    // setArguments, and the icon and accessible name follow that state.
    QTest::mouseClick(button, Qt::LeftButton);
    bar->setArguments(false, 0, 10000);
    EXPECT_EQ(button->kind(), PicLookChromeIconKind::play);
    EXPECT_EQ(button->accessibleName(), "播放");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"pause", "play"}));
}

// A seek to 60000 of 120000 opens a window in which positions far from the target are dropped. The
// window closes when a position near the target arrives, or once 700 ms have passed, counted
// inclusively. In the second case, a far position 100 ms after the near one still leaves 59500
// shown, and the same position is taken 200 ms later.
TEST_F(VideoPlaybackBarTest, PositionsAroundASeekAndTheThrottle)
{
    // Each step: advance the clock, offer a position; the shown position afterwards.
    struct Step
    {
        qint64 advanceMs;
        qint64 position;
        qint64 shown;
    };
    const struct
    {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"stale position inside the window is dropped", {{300, 10000, 60000}}},
        {"a position near the target ends the window", {{300, 59500, 59500}, {100, 10000, 59500}, {200, 10000, 10000}}},
        {"after 700 ms anything is taken", {{800, 10000, 10000}}},
        {"the window ends at exactly 700 ms", {{700, 10000, 10000}}},
    };
    for (const auto &c : cases) {
        bar->setArguments(false, 0, 120000);
        Q_EMIT slider()->sliderPressed();
        TestEnv::run(VideoPlaybackBarTestPeer::finishScrub(*bar, 60000));
        // Before any step, the shown position is the seek target and not the position the bar was
        // last given.
        ASSERT_EQ(bar->shownPositionMs(), 60000) << c.name;
        for (const Step &s : c.steps) {
            nowMs += s.advanceMs;
            bar->setArguments(false, double(s.position), 120000);
            // The message names the case and the offered position, so a failing step in a
            // multi-step case can be told apart.
            EXPECT_EQ(bar->shownPositionMs(), s.shown) << c.name << " at " << s.position;
        }
        nowMs += 5000;
    }
}

// Forty reports arrive 50 ms apart, each 50 ms further on. A 50 ms step is far below the jump size
// in the throttle test below, so each report is a small step. Small steps are taken at most once
// per 200 ms, so 2000 / 200 gives 10 moves.
TEST_F(VideoPlaybackBarTest, UpdatesEvery50MsMoveTheThumbAtMostEvery200Ms)
{
    bar->setArguments(true, 0, 600000);
    int moves = 0;
    qint64 shown = bar->shownPositionMs();
    for (int i = 1; i <= 40; ++i) {
        nowMs += 50;
        bar->setArguments(true, double(i * 50), 600000);
        if (bar->shownPositionMs() != shown) {
            ++moves;
            shown = bar->shownPositionMs();
        }
    }
    EXPECT_EQ(moves, 10); // 2 s of updates, one taken per 200 ms
}

// While a drag is under way, reported positions move neither the shown position nor the slider,
// even a full second and 29 s of video later.
TEST_F(VideoPlaybackBarTest, PositionsWhileDraggingAreIgnored)
{
    bar->setArguments(true, 1000, 60000);
    Q_EMIT slider()->sliderPressed();
    nowMs += 1000;
    bar->setArguments(true, 30000, 60000);
    EXPECT_EQ(bar->shownPositionMs(), 1000);
    EXPECT_EQ(bar->sliderValue(), 1000);
}

// The seek callback throws. The bar still ends the drag and shows the target. It does not ask for
// play afterwards, even though the video was playing, and it logs one warning carrying the page,
// the target and the exception text.
TEST_F(VideoPlaybackBarTest, AFailedSeekIsLoggedAndTheBarShowsTheTarget)
{
    LogCapture::clearMirror();
    failSeek = true;
    bar->setArguments(true, 0, 60000);
    Q_EMIT slider()->sliderPressed();
    TestEnv::run(VideoPlaybackBarTestPeer::finishScrub(*bar, 4200));
    EXPECT_FALSE(bar->isDragging());
    EXPECT_EQ(bar->shownPositionMs(), 4200);
    EXPECT_EQ(calls, (QStringList{"pause", "seek 4200"}));
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][video] seek_failed page=VideoPlaybackBar ms=4200 error=engine gone").size(), 1);
}

// Hovering animates the slider from kIdleOpacity up to full. A leave that arrives during a drag is
// ignored, so the slider stays opaque after the scrub. Only a later leave outside a drag fades it
// back.
TEST_F(VideoPlaybackBarTest, HoverFadesTheSliderAndADragKeepsIt)
{
    bar->setArguments(false, 0, 60000);
    EXPECT_NEAR(bar->sliderOpacity(), VideoPlaybackBar::kIdleOpacity, 1e-9);
    // The enter event's local, scene and global points are all (5, 5), which lies inside the bar.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &enter);
    EXPECT_TRUE(bar->isHovered());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return bar->sliderOpacity() > 0.999; }));

    Q_EMIT slider()->sliderPressed();
    QApplication::sendEvent(bar, &leave); // leaving mid-drag keeps the hover
    EXPECT_TRUE(bar->isHovered());
    TestEnv::run(VideoPlaybackBarTestPeer::finishScrub(*bar, 100));
    EXPECT_TRUE(bar->isHovered());
    EXPECT_GT(bar->sliderOpacity(), 0.999);

    QApplication::sendEvent(bar, &enter);
    QApplication::sendEvent(bar, &leave);
    EXPECT_FALSE(bar->isHovered());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return qAbs(bar->sliderOpacity() - VideoPlaybackBar::kIdleOpacity) < 1e-6; }));
}

// The x of the point lies kGap/2 past the first kHeight pixels of the bar, and the y is centred
// vertically. Neither a single nor a double click there, nor a click on the slider, may reach the
// page below. The final direct click at (400, 100) lies above the bar, which starts at y 492, and
// it shows the counter works.
TEST_F(VideoPlaybackBarTest, ClicksOnTheBarNeverReachThePageBeneath)
{
    bar->setArguments(false, 0, 60000);
    const QPoint gap(VideoPlaybackBar::kHeight + VideoPlaybackBar::kGap / 2, VideoPlaybackBar::kHeight / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, gap);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, gap);
    QTest::mouseClick(slider(), Qt::LeftButton, {}, sliderPointAt(0.25));
    EXPECT_EQ(page.presses, 0);
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(400, 100));
    EXPECT_EQ(page.presses, 1);
}

// The throttle accepts the first report. After that, a small step is accepted only 200 ms or more
// after the last accepted one, while a jump passes at once. In this table a difference of 801
// counts as a jump and 799 does not. At 450 the step is 7000 - 6201 = 799, only 50 ms after the
// last accepted report, so it is rejected. At 600 the same value is accepted because 200 ms have
// passed since the report at 400.
TEST(VideoPositionThrottle, SmallStepsAtMostEvery200MsJumpsAtOnce)
{
    qint64 now = 0;
    VideoPositionThrottle throttle([&] { return now; });
    const struct
    {
        qint64 at;
        qint64 position;
        bool accepted;
    } steps[] = {
        {0, 100, true},      // the first report
        {100, 200, false},   // small step within 200 ms
        {200, 300, true},    // 200 ms after the last accepted one
        {300, 400, false},
        {350, 5400, true},   // a 5 s jump passes at once
        {400, 6201, true},   // 801 ms is a jump
        {450, 7000, false},  // 799 ms within 200 ms is a small step
        {600, 7000, true},
    };
    for (const auto &s : steps) {
        now = s.at;
        EXPECT_EQ(throttle.accept(s.position), s.accepted) << "at " << s.at;
    }
    // shownMs is the position from the last accepted report, so the rejected 7000 at 450 and the
    // accepted one at 600 both end at 7000.
    EXPECT_EQ(throttle.shownMs(), 7000);
}

// When offer's first argument equals its second, it yields no value. When they differ, the first
// is returned as it is.
TEST(VideoBarPositionFilter, TheSameOrAnEqualPositionIsNoChange)
{
    qint64 now = 0;
    VideoBarPositionFilter filter([&] { return now; });
    EXPECT_FALSE(filter.offer(500, 500).has_value());
    EXPECT_EQ(filter.offer(600, 500), 600);
}

} // namespace
