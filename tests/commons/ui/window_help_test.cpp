/*
 * Checks that a full-screen request made while a switch is still running waits for it, with the
 * last request deciding the end state. It also checks that the WindowManager's close prevention
 * and close guard refuse a close, while destroyWindow hides the window anyway.
 */
#include "commons/ui/window_help.h"
#include "commons/ui/window_manager.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

TEST(WindowHelp, ARequestDuringASwitchRunsAfterItAndTheLastOneWins)
{
    QWidget window;
    WindowManager::instance().attach(&window);
    window.show();

    // Escape during the switch into full screen: the window must end where the app state says.
    auto entering = WindowHelp::fullScreen();
    // fullScreen() starts the switch and returns its task; isBusy stays true until that switch has
    // finished.
    EXPECT_TRUE(WindowHelp::isBusy());
    TestEnv::run(WindowHelp::unFullScreen());
    // The entering task is awaited last, yet the window ends as the later unFullScreen request
    // left it.
    TestEnv::run(std::move(entering));
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_FALSE(WindowHelp::isBusy());

    auto again = WindowHelp::fullScreen();
    TestEnv::run(WindowHelp::unFullScreen());
    TestEnv::run(WindowHelp::fullScreen());
    TestEnv::run(std::move(again));
    EXPECT_TRUE(window.isFullScreen());

    TestEnv::run(WindowHelp::unFullScreen());
    EXPECT_FALSE(window.isFullScreen());
}

TEST(WindowManager, CloseGuardAndPreventionKeepTheWindowOpen)
{
    QWidget window;
    WindowManager &manager = WindowManager::instance();
    manager.attach(&window);
    window.show();
    // The spy counts closeRequested signals, so a refused close can be told apart from an ignored
    // one.
    QSignalSpy requested(&manager, &WindowManager::closeRequested);

    // With prevention on, close() is refused, but closeRequested is still emitted once.
    manager.setPreventClose(true);
    EXPECT_FALSE(window.close());
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(window.isVisible());

    manager.setPreventClose(false);
    bool allow = false;
    manager.setCloseGuard([&] { return allow; });
    EXPECT_FALSE(window.close());
    allow = true;
    EXPECT_TRUE(window.close());

    window.show();
    allow = false;
    // destroyWindow hides the window even though the guard still returns false.
    manager.destroyWindow();
    EXPECT_FALSE(window.isVisible());
    // WindowManager::instance() is shared by every test, so the guard is cleared before the local
    // window goes.
    manager.setCloseGuard({});
}
