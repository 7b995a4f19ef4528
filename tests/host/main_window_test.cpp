// The first window on screens of several sizes and scale factors. A process keeps the screens it
// started with, so each screen is described to the offscreen platform of a second process of this
// executable, which opens the window and checks where it lies.
#include "main_window.h"
#include "support/child_test_run.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// "designed": the child's window must open at 1280×800; "fitted": it must fill the screen's free
// area on one side, at the designed proportions, centred.
const char *kExpected = "KESTROVA_FIRST_WINDOW";
// The screen the child's window opens on, by name, when not the primary one.
const char *kOpensOn = "KESTROVA_FIRST_WINDOW_SCREEN";

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

TEST(MainWindowChild, DISABLED_OpensInsideItsScreen)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "runs as the child of TheFirstWindowFitsTheScreenItOpensOn";
    const QString expected = qEnvironmentVariable(kExpected);
    const QString opensOnName = qEnvironmentVariable(kOpensOn);
    QScreen *opensOn = opensOnName.isEmpty() ? QGuiApplication::primaryScreen() : screenNamed(opensOnName);
    ASSERT_TRUE(opensOn) << opensOnName.toStdString();
    MainWindow window;
    // Where a window system would put it: at the top left of that screen.
    window.setScreen(opensOn);
    window.move(opensOn->availableGeometry().topLeft());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.screen(), opensOn) << window.screen()->name().toStdString();
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    const auto where = [&] {
        return QStringLiteral("window %1,%2 %3x%4 (frame %5x%6) in %7,%8 %9x%10")
            .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height()).arg(frame.width()).arg(frame.height())
            .arg(available.x()).arg(available.y()).arg(available.width()).arg(available.height())
            .toStdString();
    };
    EXPECT_TRUE(available.contains(frame)) << where();
    if (expected == QLatin1String("designed")) {
        EXPECT_EQ(window.size(), QSize(1280, 800)) << where();
        return;
    }
    ASSERT_EQ(expected, QLatin1String("fitted"));
    EXPECT_LE(std::abs(window.width() * 800 - window.height() * 1280), 1280) << "1280:800 to a pixel; " << where();
    EXPECT_TRUE(frame.width() == available.width() || frame.height() == available.height()) << where();
    EXPECT_LE(std::abs((frame.left() - available.left()) - (available.right() - frame.right())), 1) << where();
    EXPECT_LE(std::abs((frame.top() - available.top()) - (available.bottom() - frame.bottom())), 1) << where();
}

// At the designed 1280×800 where the screen's free area holds it with the window's frame; else as
// large as the area allows at the same proportions, centred on the screen it opens on.
TEST(MainWindowFirstGeometry, TheFirstWindowFitsTheScreenItOpensOn)
{
    const struct
    {
        const char *name;
        const char *screens;
        const char *scale;
        const char *expected;
        const char *opensOn = "";
    } cases[] = {
        {"1920×1080", R"([{"name":"big","x":0,"y":0,"width":1920,"height":1080}])", "1", "designed"},
        {"1280×800: no room for the frame", R"([{"name":"same","x":0,"y":0,"width":1280,"height":800}])", "1", "fitted"},
        {"1366×768", R"([{"name":"laptop","x":0,"y":0,"width":1366,"height":768}])", "1", "fitted"},
        {"1440×900 at scale 2", R"([{"name":"panel","x":0,"y":0,"width":1440,"height":900}])", "2", "fitted"},
        {"1024×768 at scale 1.25, right of the larger primary",
         R"([{"name":"big","x":0,"y":0,"width":1920,"height":1080},{"name":"small","x":1920,"y":0,"width":1024,"height":768}])",
         "1.25", "fitted", "small"},
    };
    QTemporaryDir folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString config = folder.filePath(QStringLiteral("screens.json"));
        TestEnv::writeFile(config, QByteArray(R"({"screens":)") + c.screens + "}");
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
        env.insert(QString::fromLatin1(kExpected), QString::fromLatin1(c.expected));
        env.insert(QString::fromLatin1(kOpensOn), QString::fromLatin1(c.opensOn));
        const ChildTestRun::Outcome outcome = ChildTestRun::run(QStringLiteral("MainWindowChild.DISABLED_OpensInsideItsScreen"), env);
        EXPECT_TRUE(outcome.passed()) << outcome.output.toStdString();
    }
}
