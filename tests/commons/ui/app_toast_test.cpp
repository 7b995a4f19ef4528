/*
 * Tests that AppToast::show puts a trimmed message in a bubble on a ToastOverlay spread over the
 * whole window, and removes the bubble once its duration has passed. It also checks the edge
 * cases: a blank message does nothing, a toast with no window is dropped with one warning line,
 * and a huge message is cut to a few lines. The fixture builds an 800 x 600 window whose Navigator
 * holds a home route. Tests that set the global navigator rely on TearDown to clear it again.
 */
#include "commons/ui/navigator.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/window_shot.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>

namespace {

class AppToastTest : public ::testing::Test
{
protected:
    // The navigator is a child of the window, so Qt deletes it together with the window when the
    // fixture ends.
    void SetUp() override
    {
        window.resize(800, 600);
        navigator = new Navigator(&window);
        navigator->push("home", new QLabel("home"));
        window.show();
    }
    // The global navigator would otherwise point into a window already destroyed, and the next
    // test would use it.
    void TearDown() override { Navigator::setGlobal(nullptr); }

    // Returns an empty list while no overlay has been made, so a test can check that nothing was
    // shown without requiring an overlay.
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
    // The clock starts before this toast, so the time read after the bubble has gone is at least
    // its 400 ms.
    AppToast::show(QStringLiteral("  网络异常，请稍后重试 "), nullptr, 400);
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("网络异常，请稍后重试")));

    auto *overlay = window.findChild<ToastOverlay *>();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // In Qt a widget's last child is stacked on top of its siblings, so this shows the overlay
    // above the dialog.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return window.children().last() == overlay; }));
    AppToastBubble *bubble = overlay->bubbles().last();
    EXPECT_GE(bubble->width(), AppToastBubble::minBubbleWidth);
    EXPECT_LE(bubble->width(), AppToastBubble::maxBubbleWidth);

    EXPECT_TRUE(TestEnv::waitUntil([&] { return !shownTexts().contains(QStringLiteral("网络异常，请稍后重试")); }));
    EXPECT_GE(clock.elapsed(), 400);
}

TEST_F(AppToastTest, UsesTheCallersWindowWithoutAGlobalNavigator)
{
    // The label is a child of the window, so the toast finds the window through it even though no
    // global navigator is set.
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

// Without the fixture there is no window and no global navigator. With 50 characters, the line
// holds the first 40, then "…", then " error=".
TEST(AppToastWithoutWindow, LogsTheFirst40CharactersAndDropsTheToast)
{
    const QString message = QString(50, QChar(u'错'));
    AppToast::show(message);
    const QStringList lines = LogCapture::mirrorLinesWith("[WARN][ui] toast_show_failed message=");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("message=" + QString(40, QChar(u'错')) + "… error="));
}

// A server message of megabytes shows as a few lines ending in "…" that stay inside their bubble,
// and the bubble inside the window; also a message without a single place to break a line.
TEST_F(AppToastTest, AHugeMessageIsCutToWhatItsBubbleShows)
{
    Navigator::setGlobal(navigator);
    // Each case stays up for 60000 ms, so its bubble is still there while it is measured, and it
    // is hidden at the end of its turn.
    const struct
    {
        const char *name;
        QString message;
    } cases[] = {{"toast-huge-chinese", QString(2 * 1024 * 1024, QChar(u'长'))}, // 6 MB of UTF-8
                 {"toast-huge-unbroken", QString(6 * 1024 * 1024, QLatin1Char('x'))}};
    for (const auto &c : cases) {
        AppToast::show(c.message, nullptr, 60000);
        auto *overlay = window.findChild<ToastOverlay *>();
        ASSERT_TRUE(overlay);
        AppToastBubble *bubble = overlay->bubbles().last();
        // Activating the layout settles the geometry now, instead of waiting for the event loop
        // before the sizes are read.
        overlay->layout()->activate();
        auto *text = bubble->findChild<QLabel *>(QStringLiteral("toastText"));
        ASSERT_TRUE(text);

        const QString shown = bubble->message();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << c.name;
        // The first shown line must be a prefix of the message, so the cut keeps the start of the
        // message.
        EXPECT_TRUE(c.message.startsWith(shown.section(QLatin1Char('\n'), 0, 0))) << c.name;
        EXPECT_LE(shown.count(QLatin1Char('\n')) + 1, 3) << c.name;
        EXPECT_LE(bubble->width(), AppToastBubble::maxBubbleWidth) << c.name;
        EXPECT_LT(bubble->height(), 150) << c.name << ": a few lines, where 500 characters took over 500 px";
        EXPECT_TRUE(window.rect().contains(QRect(bubble->mapTo(&window, QPoint()), bubble->size()))) << c.name;
        // The label is given all the room its text asks for, so nothing of it is clipped.
        EXPECT_TRUE(bubble->rect().contains(text->geometry())) << c.name;
        EXPECT_LE(text->sizeHint().width(), text->width()) << c.name;
        // The larger of the wrapped height and the hinted height must fit, so neither way of
        // measuring the label finds it clipped.
        EXPECT_LE(std::max(text->heightForWidth(text->width()), text->sizeHint().height()), text->height()) << c.name;
        RecordProperty(c.name, WindowShot::save(window, QString::fromLatin1(c.name)).toStdString());
        bubble->hide();
    }
}
