#include "commons/ui/navigator.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"

#include <QElapsedTimer>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

class AppToastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        navigator = new Navigator(&window);
        navigator->push("home", new QLabel("home"));
        window.show();
    }
    void TearDown() override { Navigator::setGlobal(nullptr); }

    QStringList shownTexts()
    {
        QStringList texts;
        if (auto *overlay = window.findChild<ToastOverlay *>())
            for (AppToastBubble *bubble : overlay->bubbles())
                texts << bubble->message();
        return texts;
    }

    QWidget window;
    Navigator *navigator = nullptr;
};

} // namespace

TEST_F(AppToastTest, ShowsTheTrimmedTextOverTheWholeWindowForItsDuration)
{
    Navigator::setGlobal(navigator);
    // A dialog pushed after the toast's layer exists must not cover it.
    AppToast::show(QStringLiteral("  初次  "), nullptr, 50);
    navigator->pushDialog("dialog", new QLabel("dialog"));

    QElapsedTimer clock;
    clock.start();
    AppToast::show(QStringLiteral("  网络异常，请稍后重试 "), nullptr, 400);
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("网络异常，请稍后重试")));

    auto *overlay = window.findChild<ToastOverlay *>();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return window.children().last() == overlay; }));
    AppToastBubble *bubble = overlay->bubbles().last();
    EXPECT_GE(bubble->width(), AppToastBubble::minBubbleWidth);
    EXPECT_LE(bubble->width(), AppToastBubble::maxBubbleWidth);

    EXPECT_TRUE(TestEnv::waitUntil([&] { return !shownTexts().contains(QStringLiteral("网络异常，请稍后重试")); }));
    EXPECT_GE(clock.elapsed(), 400);
}

TEST_F(AppToastTest, UsesTheCallersWindowWithoutAGlobalNavigator)
{
    QLabel *context = new QLabel(&window);
    AppToast::show(QStringLiteral("删除失败"), context);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("删除失败")});
}

TEST_F(AppToastTest, BlankMessageShowsNothingAndLogsNothing)
{
    Navigator::setGlobal(navigator);
    AppToast::show(QStringLiteral("   "));
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_TRUE(LogCapture::mirrorLinesWith("toast_show_failed").isEmpty());
}

TEST(AppToastWithoutWindow, LogsTheFirst40CharactersAndDropsTheToast)
{
    const QString message = QString(50, QChar(u'错'));
    AppToast::show(message);
    const QStringList lines = LogCapture::mirrorLinesWith("[WARN][ui] toast_show_failed message=");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("message=" + QString(40, QChar(u'错')) + "… error="));
}
