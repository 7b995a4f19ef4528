// Closing the window ends the program within its exit's time, also with the add-to-list dialog
// open and a worker that never finishes, and the log says what the way out waited for. The
// program's own end cannot be taken back, so it runs in a second process of this executable.
#include "channel_handler_registration.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/platform/exit_watch.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "features/home/home_startup_guards.h"
#include "features/signin/login.h"
#include "features/viewer/pic_look_routes.h"
#include "main/app_main.h"
#include "main_window.h"
#include "program_run.h"
#include "support/accessibility_walk.h"
#include "support/child_test_run.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <thread>
#include <gtest/gtest.h>

namespace {

const char *kLogCopy = "KESTROVA_EXIT_LOG_COPY";
const char *kStall = "KESTROVA_EXIT_STALL";

// The child's log lines, copied where the parent reads them (the child's folders go with it).
void copyMirrorLog()
{
    const QString target = qEnvironmentVariable(kLogCopy);
    QFile::remove(target);
    QFile::copy(AppLogger::mirrorLogPath(), target);
}

class ProgramExitTest : public StandinFixture
{
};

TEST_F(ProgramExitTest, DISABLED_ChildClosesTheWindowWithTheAddToListDialogOpen)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs as the child of ClosingTheWindowEndsTheProgramAndLogsItsWayOut";
    // As the program does.
    QApplication::setQuitOnLastWindowClosed(true);
    DioClient::setServerUrlForTests(baseUrl());
    registerChannelHandlers(ChannelRegistry::instance());
    SharedHelper::setString("isLogin", "no");
    HomeStartupGuards::resetForTests();
    HomeRefreshCoordinator::resetForTests();
    auto window = std::make_unique<MainWindow>();
    appMain(window.get());
    window->show();

    ASSERT_TRUE(TestEnv::waitUntil([&] {
        auto *login = window->findChild<Login *>();
        return login && login->formShown();
    }));
    auto *login = window->findChild<Login *>();
    QTest::keyClicks(login->findChild<QLineEdit *>("keynumberInput"), "10086");
    QTest::keyClicks(login->findChild<QLineEdit *>("usernameInput"), "counter");
    QTest::keyClicks(login->findChild<QLineEdit *>("passwordInput"), "demo-pass-88");
    ASSERT_TRUE(AccessibilityWalk::press(login, QStringLiteral("登录")));
    ASSERT_TRUE(TestEnv::waitUntil([] { return Navigator::global() && Navigator::global()->currentRouteName() == "home"; }, 30000));

    // The chooser as the viewer's 加入清单 opens it, the catalogue sync still under way.
    auto choosing = PicLookRoutes::openListChooser(Navigator::global()->currentRoute()->widget(), QStringLiteral("101"), false);
    Q_UNUSED(choosing)
    ASSERT_TRUE(TestEnv::waitUntil([] { return Navigator::global()->currentRouteName() == "orderDialog"; }));

    const QString mirror = AppLogger::mirrorLogPath();
    ExitWatch::setEndForTests([mirror] {
        const QString target = qEnvironmentVariable(kLogCopy);
        QFile::remove(target);
        QFile::copy(mirror, target);
        // What the child printed is still in its buffers: the parent reads it for the outcome.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    });
    if (qEnvironmentVariableIsSet(kStall)) {
        // A worker that never ends in time: the application's teardown waits for it.
        QThreadPool::globalInstance()->start([] { std::this_thread::sleep_for(std::chrono::seconds(90)); });
    }
    QTimer::singleShot(0, window.get(), [w = window.get()] { w->close(); });
    EXPECT_EQ(ProgramRun::exec(std::move(window)), 0);
    copyMirrorLog();
}

TEST(ProgramExit, ClosingTheWindowEndsTheProgramAndLogsItsWayOut)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("exit.log"));
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "a worker that never ends" : "nothing left running");
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kLogCopy), copy);
        if (stall)
            env.insert(QString::fromLatin1(kStall), QStringLiteral("1"));
        QElapsedTimer clock;
        clock.start();
        const ChildTestRun::Outcome outcome =
            ChildTestRun::run(QStringLiteral("ProgramExitTest.DISABLED_ChildClosesTheWindowWithTheAddToListDialogOpen"), env);
        const qint64 took = clock.elapsed();
        // A stalled child is ended by the watch wherever it stands, before its test run can report.
        if (stall)
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(4000).toStdString();
        else
            EXPECT_TRUE(outcome.passed()) << outcome.output.right(4000).toStdString();
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << outcome.output.toStdString();
        const QString log = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(log.contains("exit_begin reason=window_close limit_ms=5000")) << log.right(3000).toStdString();
        EXPECT_TRUE(log.contains("exit_wait step=event_loop"));
        EXPECT_TRUE(log.contains("exit_wait step=window_teardown"));
        EXPECT_TRUE(log.contains("exit_wait step=application_teardown"));
        if (stall) {
            // Ended by the watch, long before the worker would have let it, saying where it stood.
            static const QRegularExpression stalled(QStringLiteral(R"(exit_stalled step=(application|static)_teardown waited_ms=\d+ reason=window_close)"));
            EXPECT_TRUE(log.contains(stalled)) << log.right(2000).toStdString();
            EXPECT_LT(took, 60000);
        } else {
            EXPECT_FALSE(log.contains("exit_stalled"));
        }
    }
}

} // namespace
