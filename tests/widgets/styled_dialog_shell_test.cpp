/*
 * Tests StyledDialogShell as a dialog route pushed onto a Navigator: what its close button does
 * with and without a callback, how its height and width stay within limits, how the font type
 * picks the title and button fonts, and how styledDialogButton marks keyboard focus. The fixture
 * builds a 1200 by 1000 window whose Navigator fills it and already holds a "home" route. open()
 * gives each shell a label as its body and pushes it as the "dialog" route, so closing without a
 * callback is seen as the route going back to "home".
 */
#include "commons/ui/navigator.h"
#include "support/test_env.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class StyledDialogShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With this 1000-high window a shell without maxHeight ends up capped at 850, as the size
        // test expects.
        window.resize(1200, 1000);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        navigator->push("home", new QLabel);
        window.show();
    }

    StyledDialogShell *open(StyledDialogShell::Options options)
    {
        // Any child already in the options is replaced, so every shell has the same label body.
        options.child = new QLabel("body");
        auto *shell = new StyledDialogShell(std::move(options));
        // The navigator takes the shell as the "dialog" route; tests read the route name to see
        // whether it was popped.
        navigator->pushDialog("dialog", shell);
        return shell;
    }

    QWidget window;
    Navigator *navigator = nullptr;
};

} // namespace

TEST_F(StyledDialogShellTest, CloseButtonPopsTheDialogUnlessACallbackIsGiven)
{
    // Held in a QPointer so the test can see the shell being deleted.
    QPointer<StyledDialogShell> shell = open({.title = QStringLiteral("新建清单")});
    auto *close = shell->findChild<QToolButton *>("styledDialogCloseButton");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(navigator->currentRouteName(), "home");
    // The popped shell is deleted later, so deferred deletes are run before checking that the
    // pointer has gone null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shell.isNull());

    int closed = 0;
    // With onClose given, the click runs the callback once and the route stays "dialog": the shell
    // no longer pops itself.
    shell = open({.title = QStringLiteral("录入客户信息"), .onClose = [&] { ++closed; }});
    QTest::mouseClick(shell->findChild<QToolButton *>("styledDialogCloseButton"), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(navigator->currentRouteName(), "dialog");
}

TEST_F(StyledDialogShellTest, HeightAndWidthStayWithinTheirLimits)
{
    // Without maxHeight the shell's maximum height is 850 here, and its width is held between 320
    // and 420.
    StyledDialogShell *byDefault = open({.title = QStringLiteral("刷新数据"), .maxWidth = 420, .minWidth = 320});
    EXPECT_EQ(byDefault->maximumHeight(), 850);
    EXPECT_EQ(byDefault->minimumWidth(), 320);
    EXPECT_EQ(byDefault->maximumWidth(), 420);
    EXPECT_LE(byDefault->height(), 850);
    EXPECT_GE(byDefault->width(), 320);

    StyledDialogShell *fixed = open({.title = QStringLiteral("请选择清单"), .maxWidth = 520, .minWidth = 360, .maxHeight = 600});
    EXPECT_EQ(fixed->maximumHeight(), 600);
    // An explicit maxHeight of 600 wins against a 700 bound, while the default shell gives 850
    // against 1000.
    EXPECT_EQ(fixed->effectiveMaxHeight(700), 600);
    EXPECT_EQ(byDefault->effectiveMaxHeight(1000), 850);
}

TEST_F(StyledDialogShellTest, FontTypeOneSelectsThePlatformFont)
{
    // fontType "1" makes the title skip displayFontFamily; any other value, such as "nohave",
    // keeps it at a 17 pixel size.
    StyledDialogShell *platform = open({.title = "a", .fontType = "1"});
    StyledDialogShell *carried = open({.title = "b", .fontType = "nohave"});
    const QFont platformTitle = platform->findChild<QLabel *>("styledDialogTitle")->font();
    const QFont carriedTitle = carried->findChild<QLabel *>("styledDialogTitle")->font();
    EXPECT_FALSE(platformTitle.families().contains(displayFontFamily));
    EXPECT_TRUE(carriedTitle.families().contains(displayFontFamily));
    EXPECT_EQ(carriedTitle.pixelSize(), 17);
    // The button text style follows the same rule: an empty font type carries displayFontFamily,
    // "1" does not.
    EXPECT_TRUE(styledDialogButtonTextStyle("").families().contains(displayFontFamily));
    EXPECT_FALSE(styledDialogButtonTextStyle("1").families().contains(displayFontFamily));
}

// The keyboard focus shows on the button's own edge, not as a dotted frame around its word; a
// click leaves no focus mark behind for a mouse user.
TEST(StyledDialogButton, FocusMarksTheEdgeNotTheWordAndComesOnlyByKeyboard)
{
    // Both the outlined and the filled buttons are checked the same way.
    for (const bool filled : {false, true}) {
        QWidget window;
        QPushButton *first = styledDialogButton(QStringLiteral("搜索"), QStringLiteral("first"), filled, "", &window);
        QPushButton *button = styledDialogButton(QStringLiteral("重置"), QStringLiteral("reset"), filled, "", &window);
        first->setGeometry(10, 10, 120, 46);
        button->setGeometry(140, 10, 120, 46);
        window.resize(280, 70);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The unfocused look, grabbed before any click or key reaches the button.
        const QImage plain = button->grab().toImage();

        // A mouse click must not leave focus on the button.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->hasFocus()) << filled;
        // Focus reaches the button only by Tab from the first button, so the second grab shows
        // keyboard focus.
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus()) << filled;
        const QImage focused = button->grab().toImage();

        // The pixel comparison below needs both grabs to have the same size.
        ASSERT_EQ(plain.size(), focused.size());
        bool edgeChanged = false;
        bool innerChanged = false;
        // The edge with its rounded corners (radius 10); the word lies inside it.
        const int edge = 12 * int(plain.devicePixelRatio());
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) == focused.pixel(x, y))
                    continue;
                // A pixel is on the edge when it lies within the band of any of the four sides;
                // any change further in counts as a change to the word.
                const bool onEdge = x < edge || y < edge || x >= plain.width() - edge || y >= plain.height() - edge;
                (onEdge ? edgeChanged : innerChanged) = true;
            }
        }
        EXPECT_TRUE(edgeChanged) << filled;
        EXPECT_FALSE(innerChanged) << filled;
    }
}
