#include "commons/ui/window_help.h"
#include "commons/ui/window_manager.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

TEST(WindowHelp, SecondRequestWhileTheFirstRunsDoesNothing)
{
    QWidget window;
    WindowManager::instance().attach(&window);
    window.show();

    auto entering = WindowHelp::fullScreen();
    EXPECT_TRUE(WindowHelp::isBusy());
    TestEnv::run(WindowHelp::unFullScreen());
    TestEnv::run(std::move(entering));
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_FALSE(WindowHelp::isBusy());

    TestEnv::run(WindowHelp::unFullScreen());
    EXPECT_FALSE(window.isFullScreen());
}

TEST(WindowManager, CloseGuardAndPreventionKeepTheWindowOpen)
{
    QWidget window;
    WindowManager &manager = WindowManager::instance();
    manager.attach(&window);
    window.show();
    QSignalSpy requested(&manager, &WindowManager::closeRequested);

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
    manager.destroyWindow();
    EXPECT_FALSE(window.isVisible());
    manager.setCloseGuard({});
}
