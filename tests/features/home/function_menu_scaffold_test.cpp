// The function menu frame on a test page, driven by its animation's progress.
#include "support/log_capture.h"
#include "support/test_env.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/guarded_navigation.h"
#include "features/home/right_bar.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

// Page widget placed under the frame that counts only the clicks it receives itself, so a test can
// tell whether the page or something above it took a click.
class ClickPage final : public QWidget
{
public:
    int clicks = 0;

protected:
    void mouseReleaseEvent(QMouseEvent *) override { ++clicks; }
    // QWidget's default press handler ignores the event, which passes it to the parent; accepting
    // it here makes this widget receive the matching release, and that release is what raises
    // clicks.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

class FunctionMenuScaffoldTest : public ::testing::Test
{
protected:
    // Builds a new page and frame inside window. open chooses whether the frame starts open, and
    // each request the frame makes through its show callback is appended to requests. Frame and
    // window are both 1280 by 800, so panel and page positions can be compared with fixed numbers.
    // qWait(0) processes pending events so that showing and layout have run before a test reads
    // geometry.
    void make(bool open, std::function<void()> onOpenSettings = {})
    {
        page = new ClickPage;
        frame = new FunctionMenuScaffold(open, page, [this](bool show) { requests.push_back(show); }, std::move(onOpenSettings),
                                         &window);
        frame->setGeometry(0, 0, 1280, 800);
        window.resize(1280, 800);
        window.show();
        QTest::qWait(0);
    }
    // Holds the movement at linear progress c.
    void hold(double c)
    {
        QVariantAnimation *animation = frame->animation();
        // Pausing first stops the animation from moving past the chosen point during later event
        // processing. setCurrentTime then seeks to c times the duration; for example, c = 0.3 with
        // a 400 ms duration lands on 120 ms.
        animation->pause();
        animation->setCurrentTime(int(std::lround(c * animation->duration())));
    }

    // Clicks whatever lies under pos, as the pointer would.
    void clickAt(QPoint pos)
    {
        // childAt returns the topmost child under pos, so the click reaches the page, a scrim or
        // the panel just as a real pointer would; mapFrom converts pos into that widget's own
        // coordinates.
        QWidget *target = window.childAt(pos);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, pos));
    }

    QWidget window;
    // A QPointer becomes null after delete frame, and SettingsOnlyWithACallback depends on that
    // before it calls make again.
    QPointer<FunctionMenuScaffold> frame;
    ClickPage *page = nullptr;
    std::vector<bool> requests;
};

TEST_F(FunctionMenuScaffoldTest, CreatedOpenShowsThePanelAtOnce)
{
    make(true);
    ASSERT_NE(frame->rightBar(), nullptr);
    EXPECT_EQ(frame->value(), 1.0);
    EXPECT_EQ(frame->rightBar()->geometry(), QRect(0, 0, 1280, 800));
    // When fully open, the page is shifted 240 pixels to the left.
    EXPECT_EQ(page->x(), -240);
}

TEST_F(FunctionMenuScaffoldTest, ReversalMidWayKeepsPositionAndPanel)
{
    make(false);
    EXPECT_EQ(frame->rightBar(), nullptr) << "no panel while closed";
    frame->setOpen(true);
    // Halfway through the opening, the panel already exists and both the value and the page
    // position are between their end points.
    hold(0.5);
    QPointer<RightBar> panel = frame->rightBar();
    ASSERT_TRUE(panel);
    const double v = frame->value();
    const int pageX = page->x();
    frame->setOpen(false);
    // Reversing direction has to continue from the current value rather than restart from the
    // other end.
    EXPECT_NEAR(frame->value(), v, 1e-9) << "turning round does not jump";
    EXPECT_EQ(page->x(), pageX);
    frame->setOpen(true);
    EXPECT_EQ(frame->rightBar(), panel) << "the same panel survives the reversal";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return frame->value() == 1.0; }));
    EXPECT_EQ(frame->rightBar(), panel);
}

TEST_F(FunctionMenuScaffoldTest, AfterACloseThePanelIsGoneAndTheNextOpeningMakesANewOne)
{
    make(true);
    QPointer<RightBar> first = frame->rightBar();
    frame->setOpen(false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return frame->rightBar() == nullptr; }));
    // Runs pending deleteLater calls, so a panel scheduled for deletion is actually destroyed
    // before first is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "no panel component is left";
    frame->setOpen(true);
    ASSERT_NE(frame->rightBar(), nullptr);
    EXPECT_NE(frame->rightBar(), first.data());
}

TEST_F(FunctionMenuScaffoldTest, TheFirstFrameOfAnOpeningStillLetsThePageBeClicked)
{
    make(false);
    frame->setOpen(true);
    // At progress 0 nothing covers the page yet, so the click reaches ClickPage and clicks becomes
    // 1. At 0.3 a layer over the page absorbs the click, and the count stays at 1.
    hold(0.0);
    clickAt(QPoint(300, 300));
    EXPECT_EQ(page->clicks, 1) << "at v = 0 the page takes the click";
    hold(0.3);
    clickAt(QPoint(300, 300));
    EXPECT_EQ(page->clicks, 1) << "later the scrim takes it";
}

TEST_F(FunctionMenuScaffoldTest, SettingsOnlyWithACallback)
{
    make(true);
    EXPECT_EQ(frame->rightBar()->findChild<QWidget *>(QStringLiteral("rightBarSettings")), nullptr);
    EXPECT_NE(frame->rightBar()->findChild<QWidget *>(QStringLiteral("rightBarLogout")), nullptr);
    // The second make replaces both frame and page. requests is never cleared, so its emptiness at
    // the end covers both frames.
    delete frame;
    int opened = 0;
    make(true, [&] { ++opened; });
    auto *settings = frame->rightBar()->findChild<QWidget *>(QStringLiteral("rightBarSettings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(frame->rightBar()->findChild<QWidget *>(QStringLiteral("rightBarSeparator")), nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(requests.empty()) << "settings leaves the panel open";
}

} // namespace
