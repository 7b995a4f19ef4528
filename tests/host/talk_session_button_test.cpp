// The talk button on the real home screen, offscreen, with the host's recorder and the stand-in
// shop: it starts and ends a talk, dims while busy, and tells the user why a start was refused.
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"
#include "talk_home_fixture.h"
#include "features/talk/talk_session_button.h"

#include <QPushButton>
#include <QAccessible>
#include <QTest>

namespace {

// Finds the talk button on the home screen, taps it with a mouse click, and reads the messages the
// toast overlay shows.
class TalkSessionButtonTest : public TalkHomeTest
{
protected:
    TalkSessionButton *button()
    {
        // Polls for up to 10 s. It returns whatever was found last, visible or not, or null if
        // nothing was found.
        TalkSessionButton *found = nullptr;
        TestEnv::waitUntil([&] {
            found = window.findChild<TalkSessionButton *>("TalkSessionButton");
            return found && found->isVisible();
        }, 10000);
        return found;
    }
    void tap()
    {
        TalkSessionButton *b = button();
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    QStringList toasts() const
    {
        QStringList texts;
        // The list is empty when no overlay exists yet.
        if (auto *overlay = window.findChild<ToastOverlay *>())
            for (AppToastBubble *bubble : overlay->bubbles())
                texts << bubble->message();
        return texts;
    }
};

} // namespace

TEST_F(TalkSessionButtonTest, StartsAndEndsATalkAndIsDimmedWhileBusy)
{
    REQUIRE_MICROPHONE();
    ASSERT_NE(button(), nullptr);
    ASSERT_TRUE(TestEnv::waitUntil([] { return app() != nullptr; }, 10000));
    // While idle, the button shows the idle icon at full opacity.
    EXPECT_EQ(button()->kind(), PicLookChromeIconKind::recordIdle);
    EXPECT_EQ(button()->shownOpacity(), 1.0);
    EXPECT_EQ(button()->accessibleName(), "讲单");
    QList<QPair<TalkSessionStatus, double>> shown;
    QList<TalkSessionStatus> pressableWhile;
    // Each change records the status and opacity the button then shows, plus the statuses during
    // which it was enabled. The window as context ends the connection when the window goes.
    QObject::connect(app(), &TalkSessionControl::changed, &window, [&] {
        shown.append({button()->shownStatus(), button()->shownOpacity()});
        if (button()->isEnabled())
            pressableWhile.append(button()->shownStatus());
    });

    tap();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return button()->shownStatus() == TalkSessionStatus::recording; }, 15000));
    // While starting, the button is shown dimmed to 0.55.
    EXPECT_TRUE(shown.contains(QPair<TalkSessionStatus, double>{TalkSessionStatus::starting, 0.55}));
    EXPECT_EQ(button()->kind(), PicLookChromeIconKind::recordActive);
    EXPECT_EQ(button()->shownOpacity(), 1.0);
    EXPECT_EQ(button()->accessibleName(), "结束讲单") << "a screen reader hears that a talk is being recorded";
    const QString localId = app()->currentTalk()->clientRequestId;

    // A tap while the talk starts or stops does nothing; one while it records ends it, here
    // pressed as a screen reader presses it.
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(button());
    ASSERT_TRUE(control && control->actionInterface());
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(TestEnv::waitUntil([] { return app()->status() == TalkSessionStatus::idle; }, 15000));
    EXPECT_TRUE(shown.contains(QPair<TalkSessionStatus, double>{TalkSessionStatus::stopping, 0.55}));
    EXPECT_EQ(button()->kind(), PicLookChromeIconKind::recordIdle);
    // No status change may leave the button enabled while the talk is starting or stopping.
    EXPECT_FALSE(pressableWhile.contains(TalkSessionStatus::starting) || pressableWhile.contains(TalkSessionStatus::stopping))
        << "a busy button is disabled in the tree";
    // The background upload is awaited before the stored status is read, since the talk completes
    // only after it.
    ASSERT_TRUE(TestEnv::run(app()->backgroundUploadResult()));
    EXPECT_EQ(stored(localId)->status, TalkSessionStatus::completed);
    EXPECT_EQ(requests("finish").size(), 1);
    // A successful start and end shows no toast.
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(',').toStdString();
}

TEST_F(TalkSessionButtonTest, ARefusedStartShowsItsMessage)
{
    REQUIRE_MICROPHONE();
    ASSERT_NE(button(), nullptr);
    // With "is_open_luyin" set to "0" the start is refused. The check is that the refusal is told
    // to the user and the controller stays idle.
    SharedHelper::setString("is_open_luyin", "0");
    tap();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return toasts().contains("未开启录音"); }, 5000)) << toasts().join(',').toStdString();
    EXPECT_EQ(app()->status(), TalkSessionStatus::idle);
}

TEST_F(TalkSessionButtonTest, ARefusedMicrophoneOpensTheDialogWhoseButtonAsksForTheSettings)
{
    REQUIRE_MICROPHONE();
    ASSERT_NE(button(), nullptr);
    // With the permission refused, each tap opens the permission dialog.
    recorder->permission = false;
    // Each case has a button to press, whether the host can open the settings, whether it was
    // asked to, and whether the dialog closes.
    const struct
    {
        const char *choice;
        bool settingsOpen;
        bool asked;  // the host was asked to open the settings
        bool closes; // the dialog closed on that button
    } cases[] = {{"talkPermissionCancel", true, false, true},
                 {"talkPermissionOpenSettings", true, true, true},
                 // Nothing to open: the dialog stays and says so, rather than closing as if it had.
                 {"talkPermissionOpenSettings", false, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.settingsOpen ? " settings" : " no settings"));
        // Cleared for each case, so the count below belongs to this case alone.
        recorder->calls.clear();
        recorder->settingsOpen = c.settingsOpen;
        tap();
        QWidget *dialog = nullptr;
        ASSERT_TRUE(TestEnv::waitUntil([&] { return (dialog = window.findChild<QWidget *>("talkPermissionDialog")); }, 10000));
        EXPECT_TRUE(window.findChild<QWidget *>("talkPermissionMessage")->accessibleName().contains("麦克风权限"));
        QWidget *failure = dialog->findChild<QWidget *>("talkPermissionFailure");
        // The failure text is hidden until an attempt to open the settings fails.
        EXPECT_FALSE(failure->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton *>(c.choice), Qt::LeftButton);
        if (c.closes) {
            ASSERT_TRUE(TestEnv::waitUntil([&] { return !window.findChild<QWidget *>("talkPermissionDialog"); }, 10000));
        } else {
            ASSERT_TRUE(TestEnv::waitUntil([&] { return failure->isVisible(); }, 10000));
            EXPECT_EQ(failure->accessibleName(), TalkSessionButton::kSettingsUnavailable);
            // The dialog is shown as the "talkPermission" route, and it stays current after the
            // failed attempt.
            EXPECT_EQ(navigator->currentRouteName(), "talkPermission");
            QTest::mouseClick(dialog->findChild<QPushButton *>("talkPermissionCancel"), Qt::LeftButton);
            ASSERT_TRUE(TestEnv::waitUntil([&] { return !window.findChild<QWidget *>("talkPermissionDialog"); }, 10000));
        }
        EXPECT_EQ(recorder->calls.count("openMicrophoneSettings"), c.asked ? 1 : 0);
        EXPECT_TRUE(toasts().isEmpty());
        // No case starts a talk; the controller stays idle after each one.
        EXPECT_EQ(app()->status(), TalkSessionStatus::idle);
    }
}
