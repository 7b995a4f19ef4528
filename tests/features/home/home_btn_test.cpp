// The home buttons on the real home screen, driven by object name: which buttons a user sees
// per list mode, the customer capsule and its clear action, full screen, the menu, sign-out and
// the download center's guard.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"
#include "commons/ui/toast_overlay.h"
#include "provider/common_datas.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_frosted_chip.h"
#include "features/home/home.h"
#include "features/home/home_btn.h"
#include "features/home/home_startup_guards.h"
#include "support/home_test_fixture.h"
#include "support/leftover_work.h"
#include "features/signin/login.h"
#include "support/test_env.h"
#include "features/lists/customer_list_dialog.h"
#include "features/talk/talk_session_control.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/guarded_navigation.h"
#include "features/home/right_bar.h"
#include "widgets/sidebar_hover_text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {

// A talk controller the test steers: its status, whether the customer may change, and an exit
// that waits until released.
class TestTalk final : public TalkSessionControl
{
public:
    // status and canChangeCustomer only report held and allowChange, so a test sets those fields
    // directly.
    TalkSessionStatus status() const override { return held; }
    bool canChangeCustomer() const override { return allowChange; }
    // Records each exit reason. When holdExit is set, the coroutine suspends until release times
    // out, which lets a test keep a sign-out parked while it changes the screen.
    QCoro::Task<> prepareForExit(QString reason) override
    {
        exits << reason;
        if (holdExit)
            co_await qCoro(&release, &QTimer::timeout);
    }
    // Emits changed() after storing the status, so the home buttons react as they would to a real
    // controller.
    void set(TalkSessionStatus status)
    {
        held = status;
        Q_EMIT changed();
    }

    TalkSessionStatus held = TalkSessionStatus::idle;
    bool allowChange = true;
    bool holdExit = false;
    // Made single-shot in SetUp, so start(0) resumes a held exit exactly once.
    QTimer release;
    QStringList exits;
};

class HomeBtnTest : public HomeFixture
{
protected:
    // The clock hook and the talk controller are installed before any Home exists. The navigator
    // is made global so that code navigating without a reference finds this one.
    void SetUp() override
    {
        HomeFixture::SetUp();
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs(); // no start-up traffic
        // Navigation guards read clockMs instead of real time, so a test moves time forward by
        // adding to it.
        GuardedNavigation::setClockForTests([this] { return clockMs; });
        talk.release.setSingleShot(true);
        TalkSessionControl::install(&talk);
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        Navigator::setGlobal(navigator);
        window.show();
    }
    // Undoes each global hook from SetUp before the fixture's own teardown, so no later test sees
    // this test's controller, clock, navigator or start-up stamp.
    void TearDown() override
    {
        TalkSessionControl::install(nullptr);
        GuardedNavigation::setClockForTests({});
        Navigator::setGlobal(nullptr);
        HomeStartupGuards::resetForTests();
        HomeFixture::TearDown();
    }

    // Each call builds a new Home and clears the whole route stack, so repeated calls in one test
    // start from a single home route. qWait(0) lets Home build its children before HomeBtn is
    // looked up by object name.
    void showHome()
    {
        home = new Home();
        navigator->pushAndRemoveAll(QStringLiteral("home"), home);
        QTest::qWait(0);
        buttons = home->findChild<HomeBtn *>(QStringLiteral("HomeBtn"));
        ASSERT_NE(buttons, nullptr);
    }
    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        return buttons->findChild<T *>(name);
    }
    // Clicks 2 pixels from the left edge at half the height, which falls inside even the narrowest
    // button.
    void tap(const QString &name) { QTest::mouseClick(child(name), Qt::LeftButton, {}, QPoint(2, child(name)->height() / 2)); }
    // The object names of the row's visible buttons, left to right.
    QStringList row() const
    {
        QList<QWidget *> shown;
        for (QWidget *w : buttons->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(buttons))
                shown << w;
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QStringList names;
        for (QWidget *w : shown)
            names << w->objectName();
        return names;
    }
    QStringList toasts() const
    {
        QStringList texts;
        // With no toast overlay in the window yet, the list stays empty.
        if (auto *overlay = window.findChild<ToastOverlay *>())
            for (AppToastBubble *bubble : overlay->bubbles())
                texts << bubble->message();
        return texts;
    }
    // Writes the stored keys that make the app treat the user as signed in. qingdantype holds the
    // list mode, which decides the leading buttons.
    static void signIn(const QString &listMode)
    {
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("tok"));
        SharedHelper::setString(QStringLiteral("qingdantype"), listMode);
    }

    qint64 clockMs = 100000;
    TestTalk talk;
    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<Home> home;
    QPointer<HomeBtn> buttons;
};

// Buttons that end the row in every case, after the leading buttons that depend on the mode.
const QStringList kTail = {"homeBtnFullScreen", "homeBtnDownload", "homeBtnLogout", "homeMenuButton"};

TEST_F(HomeBtnTest, RowsPerListModeCustomerAndTalk)
{
    const struct
    {
        const char *listMode;
        const char *customer; // in the app state
        const char *recordingSwitch;
        TalkSessionStatus talkStatus;
        QStringList leading;
    } cases[] = {
        {"0", "", "0", TalkSessionStatus::idle, {}},
        {"", "张三", "0", TalkSessionStatus::recording, {"homeBtnCapsule"}},
        {"0", "张三", "1", TalkSessionStatus::idle, {"homeBtnCapsule"}},
        {"1", "", "0", TalkSessionStatus::idle, {"homeBtnAddCustomer", "homeBtnCustomerList"}},
        {"1", "nohave", "0", TalkSessionStatus::interrupted,
         {"homeBtnAddCustomer", "TalkSessionButton", "homeBtnCustomerList"}},
        {"1", "", "0", TalkSessionStatus::starting, {"homeBtnAddCustomer", "TalkSessionButton", "homeBtnCustomerList"}},
        {"1", "", "0", TalkSessionStatus::completed, {"homeBtnAddCustomer", "homeBtnCustomerList"}},
        {"1", "张三", "1", TalkSessionStatus::idle, {"homeBtnCapsule", "TalkSessionButton", "homeBtnCustomerList"}},
    };
    // Each case signs in, sets the recording switch and the talk status, and builds a new Home.
    // The customer name is changed only after Home exists, so the row is checked after the bar has
    // reacted to a change. In list mode 1 the stored marker nohave counts as no customer, and the
    // talk button appears for starting, recording-switch-with-customer and interrupted, but not
    // for completed.
    for (const auto &c : cases) {
        signIn(QString::fromUtf8(c.listMode));
        SharedHelper::setString(QStringLiteral("is_open_luyin"), QString::fromUtf8(c.recordingSwitch));
        talk.set(c.talkStatus);
        showHome();
        commonDatas::instance().changeCustomerName(QString::fromUtf8(c.customer));
        EXPECT_EQ(row(), c.leading + kTail) << c.listMode << "/" << c.customer << "/" << c.recordingSwitch;
    }
}

TEST_F(HomeBtnTest, TheTalkButtonFollowsTheController)
{
    signIn(QStringLiteral("1"));
    showHome();
    EXPECT_FALSE(row().contains("TalkSessionButton"));
    talk.set(TalkSessionStatus::recording);
    EXPECT_TRUE(row().contains("TalkSessionButton"));
    talk.set(TalkSessionStatus::completed);
    EXPECT_FALSE(row().contains("TalkSessionButton"));
}

TEST_F(HomeBtnTest, SizesAndPlacement)
{
    signIn(QStringLiteral("1"));
    SharedHelper::setString(QStringLiteral("customername"), QStringLiteral("王五"));
    window.resize(1120, 800);
    showHome();
    // In list mode 1 the customer stored before Home was built is loaded into the app state.
    EXPECT_EQ(commonDatas::instance().customername(), "王五") << "the stored customer is loaded in list mode 1";
    EXPECT_EQ(child(QStringLiteral("homeBtnCapsule"))->height(), 44);
    EXPECT_EQ(child(QStringLiteral("homeBtnDownload"))->width(), 40);
    // The top is 7 % of 800, which is 56. The right edge sits 50 pixels from the window's edge, so
    // right() + 1 is 1070 at a width of 1120.
    EXPECT_EQ(buttons->y(), 56) << "7 % of the screen height";
    EXPECT_EQ(buttons->geometry().right() + 1, 1120 - 50);
    // One pixel narrower than 1120 switches to the smaller sizes: the download button goes from 40
    // to 36 and the capsule from 44 to 40.
    window.resize(1119, 800);
    QTest::qWait(0);
    EXPECT_EQ(child(QStringLiteral("homeBtnDownload"))->width(), 36);
    EXPECT_EQ(child(QStringLiteral("homeBtnCapsule"))->height(), 40);
    EXPECT_EQ(buttons->geometry().right() + 1, 1119 - 50);
}

TEST_F(HomeBtnTest, NamesArePlainTextAndCutAt120Pixels)
{
    signIn(QStringLiteral("0"));
    showHome();
    // Markup stays literal text because the label uses plain text format.
    commonDatas::instance().changeCustomerName(QStringLiteral("<img src=x>"));
    auto *name = child<QLabel>(QStringLiteral("homeBtnCustomerName"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), "<img src=x>") << "shown as typed";
    // 500 wide characters overflow 120 pixels. The label elides them with a trailing ellipsis
    // (U+2026), so both the label and its drawn text fit within 120.
    commonDatas::instance().changeCustomerName(QString(500, QChar(u'客')));
    EXPECT_LE(name->width(), 120);
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), 120);
}

TEST_F(HomeBtnTest, ClearingTheCustomerRemovesTheKeysAndOpensTheForm)
{
    signIn(QStringLiteral("1"));
    // All three customer keys get a value and the name is then overwritten, so the clear action
    // has to reset each of the three keys.
    for (const char *key : {"customername", "customerphone", "customerid"})
        SharedHelper::setString(QString::fromLatin1(key), QStringLiteral("v"));
    SharedHelper::setString(QStringLiteral("customername"), QStringLiteral("张三"));
    showHome();
    ASSERT_TRUE(row().contains("homeBtnCapsule"));
    QTest::mouseClick(child(QStringLiteral("homeBtnClearCustomer")), Qt::LeftButton);

    for (const char *key : {"customername", "customerphone", "customerid"})
        EXPECT_EQ(SharedHelper::getString(QString::fromLatin1(key)), "nohave") << key;
    EXPECT_EQ(commonDatas::instance().customername(), "");
    ASSERT_EQ(navigator->currentRouteName(), "customerForm");
    EXPECT_EQ(navigator->currentRoute()->widget()->objectName(), "CustomerForm");
    // With no customer, the add-customer button takes the capsule's place at the front.
    EXPECT_EQ(row().first(), "homeBtnAddCustomer");

    // The form saves a customer; closing it reloads the name.
    SharedHelper::setString(QStringLiteral("customername"), QStringLiteral("李四"));
    // Popping the form makes Home reload the name from storage, which now holds the name saved by
    // the form.
    navigator->pop();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return commonDatas::instance().customername() == "李四"; }));
    EXPECT_EQ(row().first(), "homeBtnCapsule");
}

TEST_F(HomeBtnTest, ABarrierClickClosesTheCustomerFormUnsaved)
{
    signIn(QStringLiteral("1"));
    showHome();
    tap(QStringLiteral("homeBtnAddCustomer"));
    ASSERT_EQ(navigator->currentRouteName(), "customerForm");
    // The form's parent widget is the barrier behind it. A click at (3, 3) near its corner lands
    // outside the form and closes it without saving, so the name stays nohave.
    QTest::mouseClick(navigator->currentRoute()->widget()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(navigator->currentRouteName(), "home");
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("customername")), "nohave");
}

TEST_F(HomeBtnTest, TheCustomerListOpensOverHomeAndItsRowShowsThatCustomersListsInItsPlace)
{
    signIn(QStringLiteral("1"));
    SharedHelper::setString(QStringLiteral("customername"), QStringLiteral("张三"));
    SharedHelper::setString(QStringLiteral("customerphone"), QStringLiteral("13700000000"));
    showHome();
    // The stand-in's demo shop, whose first customer is 王小姐.
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
    tap(QStringLiteral("homeBtnCustomerList"));
    CustomerListDialog *dialog = nullptr;
    // Allows 15 seconds because the list loads over the network; loadsApplied counts loads that
    // have reached the dialog.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        dialog = window.findChild<CustomerListDialog *>();
        return dialog && dialog->loadsApplied() >= 1;
    }, 15000));
    EXPECT_EQ(navigator->currentRouteName(), "customerListDialog");
    EXPECT_EQ(dialog->total(), 109);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("customerListViewButton")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "qingDanNet"; }));
    // Viewing a customer's lists replaces Home and closes the dialog. The viewed customer goes
    // into the nowcustome keys, while the current customer's keys stay untouched.
    EXPECT_EQ(navigator->routes().size(), 1) << "home replaced, the dialog closed";
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("nowcustomephone")), "13800138000");
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("nowcustomername")), "王小姐");
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("customername")), "张三") << "the current customer stays";
}

// While the controller refuses a change, clearing shows one toast and leaves storage, the app
// state and the route as they were.
TEST_F(HomeBtnTest, ATalkInProgressRefusesTheCustomerChange)
{
    signIn(QStringLiteral("1"));
    SharedHelper::setString(QStringLiteral("customername"), QStringLiteral("张三"));
    talk.allowChange = false;
    talk.set(TalkSessionStatus::recording);
    showHome();
    QTest::mouseClick(child(QStringLiteral("homeBtnClearCustomer")), Qt::LeftButton);
    EXPECT_EQ(toasts(), QStringList{"当前正在讲单，请先结束当前讲单后再更换客户。"});
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("customername")), "张三");
    EXPECT_EQ(commonDatas::instance().customername(), "张三");
    EXPECT_EQ(navigator->currentRouteName(), "home");
}

// Each tap flips the app's full-screen state together with the icon kind and the tooltip. The menu
// button then opens the function panel and logs one line naming the route and the source.
TEST_F(HomeBtnTest, FullScreenAndMenu)
{
    signIn(QStringLiteral("0"));
    showHome();
    auto *full = child<PicLookChromeIconButton>(QStringLiteral("homeBtnFullScreen"));
    tap(QStringLiteral("homeBtnFullScreen"));
    EXPECT_TRUE(commonDatas::instance().isFull());
    EXPECT_EQ(full->kind(), PicLookChromeIconKind::exitFullscreen);
    EXPECT_EQ(full->toolTip(), "退出全屏");
    tap(QStringLiteral("homeBtnFullScreen"));
    EXPECT_FALSE(commonDatas::instance().isFull());
    EXPECT_EQ(full->kind(), PicLookChromeIconKind::fullscreen);

    tap(QStringLiteral("homeMenuButton"));
    EXPECT_TRUE(home->isFunctionPanelOpen());
    EXPECT_EQ(linesWith(QStringLiteral("[sidebar] menu_tap_open route=home source=home_btn")).size(), 1);
}

// On Home, the panel's go-home entry only closes the panel, with reason go_home, and pushes no
// route.
TEST_F(HomeBtnTest, GoingHomeFromThePanelOnHomeOnlyClosesIt)
{
    signIn(QStringLiteral("0"));
    showHome();
    tap(QStringLiteral("homeMenuButton"));
    auto *frame = home->findChild<FunctionMenuScaffold *>();
    ASSERT_NE(frame, nullptr);
    // Waits for the opening animation to finish so that the panel exists and takes clicks.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return frame->value() == 1.0; }));
    SidebarHoverText *goHome = nullptr;
    for (auto *row : frame->rightBar()->findChildren<SidebarHoverText *>())
        if (row->text() == QStringLiteral("返回首页"))
            goHome = row;
    ASSERT_NE(goHome, nullptr);
    QTest::mouseClick(goHome, Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !home->isFunctionPanelOpen() && frame->rightBar() == nullptr; }));
    EXPECT_EQ(navigator->routes().size(), 1);
    EXPECT_EQ(navigator->currentWidget(), home.data());
    EXPECT_EQ(linesWith(QStringLiteral("panel_close reason=go_home")).size(), 1);
}

TEST_F(HomeBtnTest, SignOutResetsTheAccountAndEndsOnLogin)
{
    signIn(QStringLiteral("1"));
    SharedHelper::setString(QStringLiteral("customername"), QStringLiteral("张三"));
    std::vector<Json> logouts;
    QStringList stateAtLogout;
    // The listener captures the route and the stored keys at the moment the event fires, which
    // shows the order: keys cleared, the event emitted while still on home, and only then Login
    // pushed.
    const auto id = bus().on(QStringLiteral("logout"), [&](const Json &payload) {
        logouts.push_back(payload);
        stateAtLogout << navigator->currentRouteName() << SharedHelper::getString(QStringLiteral("isLogin"))
                      << SharedHelper::getString(QStringLiteral("session_token"));
    });
    showHome();
    tap(QStringLiteral("homeBtnLogout"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "login"; }));
    bus().off(QStringLiteral("logout"), id);
    EXPECT_EQ(talk.exits, QStringList{"logout"});
    EXPECT_EQ(logouts, std::vector<Json>{Json("1")});
    EXPECT_EQ(stateAtLogout, QStringList({"home", "nohave", "nohave"})) << "keys removed, then logout, then Login";
    EXPECT_EQ(navigator->routes().size(), 1);
    // A Login reached by sign-out shows no message, unlike the expiry case in
    // AnEndedSessionThatGotToLoginFirstKeepsItsNotice.
    ASSERT_TRUE(waitForLine(QStringLiteral("[nav] nav_end action=logout_to_login elapsed_ms=")));
    EXPECT_TRUE(qobject_cast<Login *>(navigator->currentWidget())->message().isEmpty());
}

// A sign-out 100 ms on the test clock after an accepted download tap is dropped: no talk exit
// starts and the user stays signed in. The app's route name still reads home right after the push.
TEST_F(HomeBtnTest, ASignOutRightAfterADownloadTapIsIgnored)
{
    signIn(QStringLiteral("0"));
    showHome();
    tap(QStringLiteral("homeBtnDownload"));
    EXPECT_EQ(commonDatas::instance().routeName(), "home");
    ASSERT_EQ(navigator->currentRouteName(), "downLoad");
    EXPECT_EQ(linesWith(QStringLiteral("nav_start action=push:DownLoad route=home depth_est=1 download_active=0")).size(), 1);
    clockMs += 100;
    tap(QStringLiteral("homeBtnLogout"));
    EXPECT_TRUE(talk.exits.isEmpty());
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "yes");

    navigator->pop();
    ASSERT_TRUE(waitForLine(QStringLiteral("nav_end action=push:DownLoad")));
    clockMs += 200; // 300 ms after the accepted tap: the window counts from the tap, not from its end
    tap(QStringLiteral("homeBtnDownload"));
    EXPECT_EQ(navigator->currentRouteName(), "downLoad");
}

// A start event counts as one active download. A payload that is not an object is ignored, so the
// logged count is 1.
TEST_F(HomeBtnTest, TheHomeButtonsCountTheirOwnDownloads)
{
    signIn(QStringLiteral("0"));
    showHome();
    bus().emit(QStringLiteral("downloadProgress"), Json{{"path", "/m/1.jpg"}, {"status", "start"}});
    bus().emit(QStringLiteral("downloadProgress"), Json("broken"));
    tap(QStringLiteral("homeBtnDownload"));
    EXPECT_EQ(linesWith(QStringLiteral("nav_start action=push:DownLoad route=home depth_est=1 download_active=1")).size(), 1);
}

// The sign-out is parked in prepareForExit while another screen replaces Home and Home is
// destroyed. Once released, it still has to finish on its own.
TEST_F(HomeBtnTest, ABegunSignOutFinishesAfterHomeWasLeft)
{
    signIn(QStringLiteral("0"));
    talk.holdExit = true;
    showHome();
    tap(QStringLiteral("homeBtnLogout"));
    ASSERT_EQ(talk.exits, QStringList{"logout"});
    // Another screen replaces Home while the talk is being saved.
    navigator->pushReplacement(QStringLiteral("artWork"), new QLabel(QStringLiteral("作品")));
    // Flushes deferred deletes so the replaced Home is actually destroyed before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(home.isNull());
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "yes") << "kept until the talk has ended";
    // Firing the single-shot release resumes the held prepareForExit.
    talk.release.start(0);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "login"; }));
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "nohave");
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("session_token")), "nohave");
}

// Both sign-outs with the talk's save held and the settings dialog opened from the panel
// meanwhile: nothing of the old session stays below the sign-in form, and after the next sign-in
// 返回首页 from a works screen reaches a Home of its own, which runs its start-up.
TEST_F(HomeBtnTest, ASignOutWhileTheTalkIsSavedLeavesOnlyTheSignInForm)
{
    // Waits until a control with this object name is visible on the current screen and returns it;
    // a failed wait reports which name was missing.
    const auto panelControl = [&](const char *name) {
        QWidget *found = nullptr;
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            found = navigator->currentWidget()->findChild<QWidget *>(QString::fromLatin1(name));
            return found && found->isVisible();
        })) << name;
        return found;
    };
    // Runs twice, signing out once from the home bar and once from the panel, each time with the
    // talk's exit held.
    for (const bool fromThePanel : {false, true}) {
        SCOPED_TRACE(fromThePanel ? "the panel's 退出" : "the home bar's 退出登录");
        signIn(QStringLiteral("0"));
        talk.holdExit = true;
        showHome();
        const QPointer<Home> old = home;
        if (!fromThePanel)
            tap(QStringLiteral("homeBtnLogout"));
        tap(QStringLiteral("homeMenuButton"));
        if (fromThePanel)
            QTest::mouseClick(panelControl("rightBarLogout"), Qt::LeftButton);
        // The exit has begun and is held, and the settings dialog is opened from the panel while
        // it waits.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return talk.exits.size() == 1; }));
        QTest::mouseClick(panelControl("rightBarSettings"), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return window.findChild<QWidget *>(QStringLiteral("appSettingsDialog")); }));

        // Releasing the exit has to leave Login alone on the stack, destroy the old Home and close
        // the settings dialog.
        talk.release.start(0);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "login"; }));
        EXPECT_EQ(navigator->routes().size(), 1) << "the sign-in form alone";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(old.isNull()) << "the old Home is gone";
        EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("appSettingsDialog")), nullptr);

        // The next sign-in, a works screen, then 返回首页 through its panel.
        auto *login = qobject_cast<Login *>(navigator->currentWidget());
        ASSERT_TRUE(login);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return login->formShown(); }));
        for (const auto &[name, text] : {std::pair{"keynumberInput", "10086"}, {"usernameInput", "counter"},
                                         {"passwordInput", "demo-pass-88"}}) {
            auto *input = login->findChild<QLineEdit *>(QString::fromLatin1(name));
            ASSERT_TRUE(input) << name;
            input->setText(QString::fromLatin1(text));
        }
        // Counting index requests before and after an action shows whether a Home ran its
        // start-up.
        const int signedInRequests = requestCount(QStringLiteral("index"));
        QTest::mouseClick(login->findChild<QWidget *>(QStringLiteral("loginButton")), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "home"; }, 15000));
        DioClient::stopSessionMonitor();
        // The new sign-in's Home runs a start-up of its own; the one reached below starts afresh.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return requestCount(QStringLiteral("index")) > signedInRequests; }));
        // Waits for the new Home's outstanding work to finish before that Home is replaced.
        ASSERT_TRUE(LeftoverWork::settle());
        navigator->pushReplacement(QStringLiteral("artWork"), ScreenTargets::artWork(4).build());
        // Clearing both guards lets the Home reached next run a start-up that would otherwise
        // count as too recent.
        HomeStartupGuards::resetForTests();
        HomeRefreshCoordinator::resetForTests();
        const int homeRequests = requestCount(QStringLiteral("index"));
        QTest::mouseClick(panelControl("headerMenuButton"), Qt::LeftButton);
        SidebarHoverText *goHome = nullptr;
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            for (auto *entry : navigator->currentWidget()->findChildren<SidebarHoverText *>())
                if (entry->text() == QStringLiteral("返回首页"))
                    goHome = entry;
            return goHome != nullptr;
        }));
        QTest::mouseClick(goHome, Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "home"; }));
        EXPECT_EQ(navigator->routes().size(), 1);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return requestCount(QStringLiteral("index")) > homeRequests; }, 15000))
            << "the Home reached ran its start-up";
        // Restores state for the next pass: no recorded exits, exits no longer held, a fresh
        // start-up stamp so the next showHome skips start-up traffic, and the clock moved 1 s
        // ahead, past any guard window.
        talk.exits.clear();
        talk.holdExit = false;
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs();
        clockMs += 1000;
    }
}

// A session expiry reaches Login first with its own message. When the held sign-out then finishes,
// it still logs its navigation end but emits no logout and leaves that Login and its notice in
// place.
TEST_F(HomeBtnTest, AnEndedSessionThatGotToLoginFirstKeepsItsNotice)
{
    signIn(QStringLiteral("0"));
    talk.holdExit = true;
    showHome();
    tap(QStringLiteral("homeBtnLogout"));
    // The session ends meanwhile: its own return to Login with a notice.
    SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("no"));
    navigator->pushReplacement(QStringLiteral("login"), new Login(QStringLiteral("登录已过期")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(home.isNull());
    int logouts = 0;
    const auto id = bus().on(QStringLiteral("logout"), [&](const Json &) { ++logouts; });
    talk.release.start(0);
    ASSERT_TRUE(waitForLine(QStringLiteral("nav_end action=logout_to_login")));
    bus().off(QStringLiteral("logout"), id);
    EXPECT_EQ(logouts, 0);
    EXPECT_EQ(qobject_cast<Login *>(navigator->currentWidget())->message(), "登录已过期");
}

} // namespace
