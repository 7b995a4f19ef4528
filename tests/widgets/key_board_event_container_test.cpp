/*
 * Tests how the keyboard container handles Escape, Tab and arrow keys over a full-screen window.
 * The fixture replaces the container's clock with a lambda that returns the field `now`, so a test
 * moves time by adding to that field. It wraps a focusable screen that can swallow Escape in the
 * container, attaches the window to the WindowManager and shows it full screen. Each test sends
 * keys with QTest and counts `unFullRequested` through a QSignalSpy, or reads focus and the
 * navigator's route. TearDown installs an empty clock function so later tests are not left on the
 * fixed time.
 */
#include "commons/ui/dialog_barrier.h"
#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "commons/ui/window_manager.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "widgets/key_board_event_container.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A screen with its own Escape handling, like the photo viewer.
class EscapeEatingScreen final : public QWidget
{
public:
    // StrongFocus lets SetUp give the screen keyboard focus, so QTest key clicks sent to it start
    // here.
    EscapeEatingScreen() { setFocusPolicy(Qt::StrongFocus); }
    int escapes = 0;

protected:
    // Returning without calling the base keeps the event accepted, so Qt does not pass it up to
    // the container.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && eatEscape) {
            ++escapes;
            return;
        }
        // The base implementation ignores keys it does not handle, so they propagate to the parent
        // widgets.
        QWidget::keyPressEvent(event);
    }

public:
    bool eatEscape = false;
};

class KeyBoardEventContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads `now` at every call, so `now += 300ms` in a test moves the container's
        // clock at once.
        KeyBoardEventContainer::setClockForTests([this] { return now; });
        screen = new EscapeEatingScreen;
        // The window becomes the container's parent, so the container is deleted with the
        // fixture's window.
        container = new KeyBoardEventContainer(screen, &window);
        window.resize(800, 600);
        WindowManager::instance().attach(&window);
        window.showFullScreen();
        screen->setFocus();
        // Every test starts from a full-screen window, so an un-full request can be seen as a
        // change.
        ASSERT_TRUE(window.isFullScreen());
    }
    void TearDown() override { KeyBoardEventContainer::setClockForTests({}); }

    void pressEscape() { QTest::keyClick(screen, Qt::Key_Escape); }

    // A fixed start point; tests step it by exact durations instead of waiting.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000s);
    QWidget window;
    EscapeEatingScreen *screen = nullptr;
    KeyBoardEventContainer *container = nullptr;
};

} // namespace

// Trace: the Escape at 1000 s acts, the one at +300 ms is dropped and logged with reason=debounce,
// and the one at +600 ms acts again, so the 600 ms is measured from the Escape that acted.
TEST_F(KeyBoardEventContainerTest, EscapeLeavesFullScreenAtMostOncePer600Ms)
{
    QSignalSpy unFull(container, &KeyBoardEventContainer::unFullRequested);
    pressEscape();
    EXPECT_EQ(unFull.count(), 1);
    // Leaving full screen can lag behind the signal, so the test polls instead of checking once.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !window.isFullScreen(); }));

    now += 300ms;
    pressEscape();
    EXPECT_EQ(unFull.count(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[INFO][nav] esc_ignored reason=debounce").size(), 1);

    now += 300ms; // 600 ms after the Escape that acted
    pressEscape();
    EXPECT_EQ(unFull.count(), 2);
}

// The screen's Escape is consumed before the container sees it, and it also does not start the
// debounce: the next Escape, at the same `now`, still acts.
TEST_F(KeyBoardEventContainerTest, EscapeTakenByAScreenNeverReachesTheContainer)
{
    QSignalSpy unFull(container, &KeyBoardEventContainer::unFullRequested);
    screen->eatEscape = true;
    pressEscape();
    EXPECT_EQ(screen->escapes, 1);
    EXPECT_EQ(unFull.count(), 0);
    EXPECT_TRUE(window.isFullScreen());

    screen->eatEscape = false;
    pressEscape(); // same instant: the eaten Escape did not count
    EXPECT_EQ(unFull.count(), 1);
}

TEST_F(KeyBoardEventContainerTest, EscapeWithFocusOutsideTheContainerStillActs)
{
    QSignalSpy unFull(container, &KeyBoardEventContainer::unFullRequested);
    // The layer is a child of the window next to the container, not inside it, yet its Escape
    // still reaches the container.
    QWidget *layer = new QWidget(&window); // a dialog layer beside the container
    layer->setFocusPolicy(Qt::StrongFocus);
    layer->show();
    layer->setFocus();
    QTest::keyClick(layer, Qt::Key_Escape);
    EXPECT_EQ(unFull.count(), 1);
}

TEST_F(KeyBoardEventContainerTest, ADialogKeepsTabInsideAndTakesEscapeWithoutLeavingFullScreen)
{
    QSignalSpy unFull(container, &KeyBoardEventContainer::unFullRequested);
    // Routes are pushed over the screen; a dialog is pushed as its own route on top of the page.
    auto *navigator = new Navigator(screen);
    auto *page = new QPushButton(QStringLiteral("页面"));
    navigator->push(QStringLiteral("page"), page);
    navigator->show();
    struct Dialog
    {
        QWidget *content;
        QList<QWidget *> controls;
    };
    // Builds a column of two line edits and a button, sets the keep-on-Escape property and pushes
    // it as the "dialog" route.
    const auto openDialog = [&](bool keepOnEscape) {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        Dialog dialog{content, {new QLineEdit, new QLineEdit, new QPushButton(QStringLiteral("确定"))}};
        for (QWidget *control : dialog.controls)
            column->addWidget(control);
        content->setProperty(DialogBarrier::kKeepOnEscape, keepOnEscape);
        navigator->pushDialog(QStringLiteral("dialog"), content);
        return dialog;
    };
    const auto focused = [] { return QApplication::focusWidget(); };

    // Tab and Shift+Tab go round the dialog's own controls, starting at its first.
    const Dialog dialog = openDialog(false);
    // Focus moves into the new dialog on its first control, possibly after the push returns.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return focused() == dialog.controls[0]; }));
    // Tab from control 0 visits 1 and 2, then wraps back to 0 instead of leaving the dialog;
    // Backtab from 0 wraps to 2.
    const QList<QWidget *> forward = {dialog.controls[1], dialog.controls[2], dialog.controls[0]};
    for (QWidget *expected : forward) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), expected);
    }
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), dialog.controls[2]);

    // Escape closes it, from inside or with the focus left behind it; the window stays full screen.
    struct Case
    {
        const char *name;
        bool focusBehind;
        bool keepOnEscape;
    };
    // The first case reuses the dialog opened above; the other two open a new one each.
    for (const Case &c : {Case{"focus inside", false, false}, Case{"focus behind", true, false},
                          Case{"a dialog that stays", false, true}}) {
        SCOPED_TRACE(c.name);
        const Dialog shown = c.name == std::string("focus inside") ? dialog : openDialog(c.keepOnEscape);
        if (c.focusBehind)
            page->setFocus();
        // With no focus widget the key goes to the window, so the Escape is still delivered.
        QTest::keyClick(focused() ? focused() : &window, Qt::Key_Escape);
        // A dialog with keepOnEscape stays the current route; otherwise Escape pops back to
        // "page". In every case the window stays full screen and no un-full request is sent.
        EXPECT_EQ(navigator->currentRouteName(), c.keepOnEscape ? "dialog" : "page");
        EXPECT_TRUE(window.isFullScreen());
        EXPECT_EQ(unFull.count(), 0);
        // Pops the dialog that stayed, so the next case starts again from the page.
        if (c.keepOnEscape)
            navigator->pop();
    }
}

// Up is sent before the filter exists, so it is not counted; Left and Right, sent after, must not
// reach the window.
TEST_F(KeyBoardEventContainerTest, ArrowKeysEndHere)
{
    int reachedWindow = 0;
    struct Counter : QObject
    {
        int *count;
        explicit Counter(int *c) : count(c) {}
        // Returning false only observes: the count grows without stopping any event.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*count;
            return false;
        }
    } counter(&reachedWindow);
    QTest::keyClick(screen, Qt::Key_Up); // not ours: passes on to the window
    window.installEventFilter(&counter);
    QTest::keyClick(screen, Qt::Key_Left);
    QTest::keyClick(screen, Qt::Key_Right);
    EXPECT_EQ(reachedWindow, 0);
    EXPECT_TRUE(window.isFullScreen());
}
