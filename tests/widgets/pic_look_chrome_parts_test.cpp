// The viewer's chrome parts measured with numbers: hover strips, the zoom step, the work title
// and the zoom capsule.
#include "widgets/pic_look_hover_chrome.h"
#include "widgets/pic_look_image_zoom.h"
#include "widgets/pic_look_magnifier_painter.h"
#include "widgets/pic_look_side_nav_cluster.h"
#include "features/viewer/pic_look_work_title.h"
#include "widgets/pic_look_zoom_capsule.h"
#include "support/test_env.h"
#include "support/window_shot.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The top strip is 56 at any screen height. The bottom rows clamp to 64 below and 132 above; 800
// gives 88 and 1200 gives 132, both 0.11 of the height.
TEST(PicLookHoverChromeTest, HoverStripHeights)
{
    EXPECT_EQ(PicLookHoverChrome::hoverBandHeight(PicLookChromeEdge::top, 500), 56);
    EXPECT_EQ(PicLookHoverChrome::hoverBandHeight(PicLookChromeEdge::top, 1200), 56);
    const struct
    {
        double screen, strip;
    } bottom[] = {{500, 64}, {800, 88}, {1200, 132}, {1800, 132}, {300, 64}};
    for (const auto &c : bottom)
        EXPECT_DOUBLE_EQ(PicLookHoverChrome::hoverBandHeight(PicLookChromeEdge::bottom, c.screen), c.strip) << c.screen;
}

TEST(PicLookHoverChromeTest, AHiddenBandReportsEntryOnlyThroughItsStrip)
{
    QWidget window;
    window.resize(1000, 800);
    std::vector<bool> reports;
    // Arguments: initially hidden, bottom edge, a callback that records each hover report, the
    // controls, not frosted.
    auto *band = new PicLookHoverChrome(false, PicLookChromeEdge::bottom, [&](bool h) { reports.push_back(h); },
                                        new QLabel(QStringLiteral("controls")), false, &window);
    band->setGeometry(0, 600, 1000, 200);
    window.show();
    QWidget *strip = band->hoverStrip();
    ASSERT_TRUE(strip->isVisible());
    // 88 is the bottom strip for an 800 px-tall window in the table above, so the strip runs from
    // y = 712 to the window's bottom.
    EXPECT_EQ(strip->geometry(), QRect(0, 800 - 88, 1000, 88)) << "anchored to the bottom edge";
    // While hidden the band lets the mouse through, so only the strip can report entry.
    EXPECT_TRUE(band->testAttribute(Qt::WA_TransparentForMouseEvents));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(strip, &enter);
    EXPECT_EQ(reports, std::vector<bool>{true});

    // Once shown, the strip hides and the band reports leaving itself.
    band->setShown(true);
    EXPECT_FALSE(strip->isVisible());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return band->progress() == 1.0; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(band, &leave);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

// A pointer that jumps into the strip and straight out again, with no move over the shown band
// between (a quick flick does), still hides the band when it leaves.
TEST(PicLookHoverChromeTest, APointerThatJumpsInAndStraightOutHidesTheBandAgain)
{
    QWidget window;
    window.resize(1000, 800);
    bool shown = false;
    PicLookHoverChrome *band = nullptr;
    // The callback shows or hides the band on each report. `band` is captured by reference and
    // assigned before any report can arrive.
    band = new PicLookHoverChrome(false, PicLookChromeEdge::bottom, [&](bool hovered) {
        shown = hovered;
        band->setShown(hovered);
    }, new QLabel(QStringLiteral("controls")), false, &window);
    band->setGeometry(0, 600, 1000, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A second round checks that a band hidden once reacts the same way again.
    for (int round = 1; round <= 2; ++round) {
        QTest::mouseMove(&window, QPoint(500, 300));
        // y = 780 lies inside the 712 to 800 strip; y = 300 is well above it.
        QTest::mouseMove(&window, QPoint(500, 780));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return shown; })) << round;
        QTest::mouseMove(&window, QPoint(500, 300));
        // A longer 3000 ms wait here, for the hide that follows a leave with no move over the
        // shown band.
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !shown; }, 3000)) << round;
    }
}

TEST(PicLookHoverChromeTest, PlainShowsItsFirstStateAtOnceFrostedFadesIn)
{
    // Both start shown: the plain band is complete at once, while the frosted one starts below 1
    // and animates to 1.
    PicLookHoverChrome plain(true, PicLookChromeEdge::top, {}, new QLabel, false);
    EXPECT_EQ(plain.progress(), 1.0);
    PicLookHoverChrome frosted(true, PicLookChromeEdge::top, {}, new QLabel, true);
    EXPECT_LT(frosted.progress(), 1.0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return frosted.progress() == 1.0; }));
}

// A hidden band draws nothing over what lies behind it, even when its controls fill their own
// boxes (the viewer's thumbnails do): those must not keep the window's old pixels there.
TEST(PicLookHoverChromeTest, AHiddenBandLeavesWhatIsBehindItToShow)
{
    const QRgb behind = qRgb(0, 0, 255);
    const QRgb control = qRgb(0, 0, 0);
    // Both looks are checked: a plain band and a frosted one.
    for (const bool frosted : {false, true}) {
        QWidget window;
        window.resize(600, 400);
        QWidget *photo = WindowShot::filled(behind, &window);
        photo->setGeometry(window.rect());
        auto *controls = new QWidget;
        // A black 72 × 72 square at (20, 20) inside the controls.
        WindowShot::filled(control, controls)->setGeometry(20, 20, 72, 72);
        auto *band = new PicLookHoverChrome(true, PicLookChromeEdge::bottom, {}, controls, frosted, &window);
        band->setGeometry(0, 290, 600, 110);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto shows = [&](QRgb colour) { return WindowShot::count(WindowShot::take(window), *band, colour); };
        // Shown first, so the controls have been drawn into the window once.
        const QPoint inControl = band->mapTo(&window, QPoint(56, 56));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return qBlue(WindowShot::take(window).pixel(inControl)) < 8; })) << frosted;
        band->setShown(false);
        // 600 × 110 = 66000, so every band pixel must show the blue behind it.
        const int bandPixels = band->width() * band->height();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return shows(behind) == bandPixels; }))
            << "frosted " << frosted << ": " << bandPixels - shows(behind) << " pixels hide what is behind";
    }
}

// The rows bound the scale to 0.5 and 15. A step is × 1.25 or ÷ 1.25 (1 gives 1.25 or 0.8); 14 in
// clamps to 15 and 0.55 out clamps to 0.5. A scale already at a limit, or at 0, stays put and
// sends nothing.
TEST(PicLookImageZoomTest, StepsAreClampedAndKeepTheFocalPoint)
{
    const struct
    {
        double scale;
        bool zoomIn;
        double expected;
        int notifications;
    } table[] = {
        {15, true, 15, 0}, {0.5, false, 0.5, 0}, {14, true, 15, 2}, {0.55, false, 0.5, 2},
        {1, true, 1.25, 2}, {1, false, 0.8, 2},  {0, true, 0, 0},
    };
    const QPointF focal(400, 300);
    for (const auto &c : table) {
        PicLookTransformController controller;
        // The translation keeps the start from being centred on the origin, so a wrong focal point
        // would show up.
        const QTransform start = QTransform::fromScale(c.scale, c.scale) * QTransform::fromTranslate(-120, 40);
        controller.setValue(start);
        QSignalSpy spy(&controller, &PicLookTransformController::valueChanged);
        // The image point under the focal point before the step must map back to the focal point
        // after it.
        const QPointF sceneBefore = start.inverted().map(focal);
        const double result = PicLookImageZoom::apply(controller, focal, c.zoomIn);
        EXPECT_DOUBLE_EQ(result, c.expected) << c.scale << (c.zoomIn ? " in" : " out");
        // A step that changes the scale is counted as two `valueChanged` notifications.
        EXPECT_EQ(spy.count(), c.notifications) << c.scale;
        if (c.notifications == 0) {
            EXPECT_EQ(controller.value(), start);
            continue;
        }
        EXPECT_NEAR(PicLookImageZoom::maxScaleOnAxis(controller.value()), c.expected, 1e-9);
        const QPointF shown = controller.value().map(sceneBefore);
        EXPECT_NEAR(shown.x(), focal.x(), 1e-6) << "the focal point shows the same image point";
        EXPECT_NEAR(shown.y(), focal.y(), 1e-6);
    }
}

TEST(PicLookWorkTitleTest, EmptyTakesNoSpaceLongIsCut)
{
    QWidget window;
    window.resize(1000, 700);
    auto *empty = new PicLookWorkTitle(QString(), &window);
    // An empty title takes no space, not even its left margin.
    EXPECT_EQ(empty->sizeHint(), QSize(0, 0));
    auto *title = new PicLookWorkTitle(QString(200, QChar(u'作')), &window);
    // 200 wide characters in a 1000 px window exceed the 240 px text limit, so the text is cut
    // with an ellipsis (U+2026). The hint stays within 30 + 240 + 12 = 282.
    EXPECT_DOUBLE_EQ(title->leftSpace(), 30);
    EXPECT_DOUBLE_EQ(title->maxTextWidth(), 240);
    EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(title->sizeHint().width(), 30 + 240 + 12);
    EXPECT_EQ(title->titleFont().weight(), QFont::Medium);
}

TEST(PicLookZoomCapsuleTest, CounterAndButtons)
{
    int in = 0, out = 0, prev = 0, next = 0;
    // The arguments are the index, the total, then the previous, next, zoom-in and zoom-out
    // callbacks, as the counters they bump show.
    PicLookSideNavCluster cluster(3, 12, [&] { ++prev; }, [&] { ++next; }, [&] { ++in; }, [&] { ++out; });
    cluster.show();
    EXPECT_EQ(cluster.findChild<QLabel *>(QStringLiteral("picLookZoomCounter"))->text(), "3 / 12");
    EXPECT_EQ(cluster.capsule()->width(), 40);
    QTest::mouseClick(cluster.findChild<QWidget *>(QStringLiteral("picLookZoomIn")), Qt::LeftButton);
    QTest::mouseClick(cluster.findChild<QWidget *>(QStringLiteral("picLookZoomOut")), Qt::LeftButton);
    QTest::mouseClick(cluster.findChild<QWidget *>(QStringLiteral("picLookPrevious")), Qt::LeftButton);
    QTest::mouseClick(cluster.findChild<QWidget *>(QStringLiteral("picLookNext")), Qt::LeftButton);
    EXPECT_EQ((std::vector<int>{in, out, prev, next}), (std::vector<int>{1, 1, 1, 1}));

    QWidget *previous = cluster.findChild<QWidget *>(QStringLiteral("picLookPrevious"));
    QWidget *nextButton = cluster.findChild<QWidget *>(QStringLiteral("picLookNext"));
    EXPECT_EQ(previous->geometry().bottom(), nextButton->geometry().bottom()) << "previous level with next";
    EXPECT_LT(cluster.capsule()->geometry().bottom(), nextButton->y()) << "the capsule above next";
    // `right()` is x + width − 1, so the extra − 1 makes this the number of pixels between the two
    // buttons: 20.
    EXPECT_EQ(nextButton->x() - previous->geometry().right() - 1, 20);

    cluster.setCounter(-1, 0);
    // The counter is not checked: −1 of 0 is shown as given.
    EXPECT_EQ(cluster.findChild<QLabel *>(QStringLiteral("picLookZoomCounter"))->text(), "-1 / 0") << "shown unchanged";
}

TEST(PicLookMagnifierPainterTest, PlusHasASecondBar)
{
    const QRectF minus = PicLookMagnifierPainter(false).barsPath().boundingRect();
    const QRectF plus = PicLookMagnifierPainter(true).barsPath().boundingRect();
    // The minus bar is 2 × 0.42 × 0.30 × 22 = 5.544 wide and has no height, a single horizontal
    // line; the plus adds an equal vertical bar, so its box is square.
    EXPECT_NEAR(minus.width(), 2 * 0.42 * 0.30 * 22, 1e-9);
    EXPECT_NEAR(minus.height(), 0, 1e-9);
    EXPECT_NEAR(plus.height(), plus.width(), 1e-9);
    // The lens reaches 0.90 × 22 = 19.8 at the bottom.
    EXPECT_NEAR(PicLookMagnifierPainter(true).lensPath().boundingRect().bottom(), 0.90 * 22, 1e-9);
    EXPECT_TRUE(PicLookMagnifierPainter(true).shouldRepaint(PicLookMagnifierPainter(false)));
}

} // namespace
