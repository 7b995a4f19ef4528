// Every control reached as a screen reader or a test robot reaches it: through Qt's accessibility
// tree, pressed by its press action, and by the keyboard alone, on the real program against the
// stand-in shop.
#include "channel_handler_registration.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/shared_helper.h"
#include "features/home/home_startup_guards.h"
#include "commons/platform/method_channel.h"
#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"
#include "features/signin/login.h"
#include "features/viewer/pic_look.h"
#include "features/viewer/pic_look_test_peer.h"
#include "features/compare/artwork_compare_page.h"
#include "features/compare/artwork_compare_picker.h"
#include "features/lists/order_dialog_row.h"
#include "features/lists/qing_list_card_frame.h"
#include "features/works/nav_accent_picker_dialog.h"
#include "provider/customer_context.h"
#include "features/works/artwork_work_card.h"
#include "main/app_main.h"
#include "main/my_app.h"
#include "main/my_app_state.h"
#include "main_window.h"
#include "provider/common_datas.h"
#include "support/accessibility_walk.h"
#include "widgets/pressable.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/catelogo_sync.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_image_sync.h"
#include "sync/index_video_sync.h"
#include "sync/price_list_sync.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fixture that starts the whole program in a MainWindow against the server at baseUrl(). Every
// accessibility problem goes into offenders, so a single run reports all of them together rather
// than stopping at the first.
class AccessibleControlsTest : public StandinFixture
{
protected:
    // The base fixture runs first because it supplies baseUrl(). The client is pointed at that
    // server and the channel handlers are registered before appMain builds the program in the
    // window.
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        registerChannelHandlers(ChannelRegistry::instance());
        // Qt only builds the interfaces that AccessibilityWalk and queryAccessibleInterface read
        // while accessibility is active, so this must be on before any walk.
        QAccessible::setActive(true);
        // Each test signs in through the form, whatever an earlier test left stored.
        SharedHelper::setString("isLogin", "no");
        // Both are reset before the window is built, so state they kept from an earlier test in
        // this process does not carry into this program start.
        HomeStartupGuards::resetForTests();
        HomeRefreshCoordinator::resetForTests();
        window = std::make_unique<MainWindow>();
        appMain(window.get());
        window->resize(1280, 800);
        window->show();
        // key() sends to QApplication::activeWindow(), which stays null until some window is
        // active. Activating the new window here gives the keyboard helpers a target.
        window->activateWindow();
    }
    void TearDown() override
    {
        // The window is destroyed first, while its channel handlers are still registered. The
        // registry is then cleared, so the next test's SetUp registers them afresh.
        window.reset();
        ChannelRegistry::instance().clear();
    }

    // The route on top of the global navigator. Null while no navigator is set, which is the case
    // before appMain installs one.
    static Route *currentRoute()
    {
        Navigator *navigator = Navigator::global();
        return navigator ? navigator->currentRoute() : nullptr;
    }
    static QString currentRouteName()
    {
        Navigator *navigator = Navigator::global();
        return navigator ? navigator->currentRouteName() : QString();
    }
    // Polls the top route's name until it equals name or timeoutMs passes (20 s by default).
    // Returns whether the route arrived.
    static bool waitForRoute(const QString &name, int timeoutMs = 20000)
    {
        return TestEnv::waitUntil([&] { return currentRouteName() == name; }, timeoutMs);
    }
    // True only once the MyApp child, its state and its SyncEngine all exist and none of the
    // engine's eight syncs is busy. While any of them is missing it returns false, so a wait on it
    // also covers program start-up.
    bool syncIdle() const
    {
        auto *app = window ? window->findChild<MyApp *>() : nullptr;
        SyncEngine *engine = app && app->state() ? app->state()->syncEngine() : nullptr;
        return engine && !engine->homeImages().busy() && !engine->indexVideo().busy() && !engine->catelogo().busy()
               && !engine->aboutUs().busy() && !engine->xinpin().busy() && !engine->works().busy()
               && !engine->priceList().busy() && !engine->films().busy();
    }

    // ASSERT_TRUE inside a void helper only returns from the helper. Callers therefore wrap this
    // in ASSERT_NO_FATAL_FAILURE to end the test when the form never shows.
    void waitForLoginForm()
    {
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            auto *login = window->findChild<Login *>();
            return login && login->formShown();
        })) << "the Login form never showed";
    }

    // Records what the tree gets wrong on the window as it is now, under a label.
    void walk(const QString &label)
    {
        // The 50 ms wait lets pending layout and paint events run, so the walk sees the screen as
        // it is drawn rather than half-built.
        QTest::qWait(50);
        for (const QString &offender : AccessibilityWalk::offenders(window.get()))
            offenders << label + QStringLiteral(": ") + offender;
    }
    // Records a screen or dialog that the walk meant to reach and did not.
    bool reached(const QString &label, bool arrived)
    {
        // A miss is recorded, not asserted, so the test goes on to later screens. Returning
        // arrived lets callers chain the check into their next condition.
        if (!arrived)
            offenders << QStringLiteral("did not reach the %1 (on %2)").arg(label, currentRouteName());
        return arrived;
    }
    // Presses a control by its name as a screen reader does, on the screen or dialog on top;
    // records a miss.
    bool press(const QString &name)
    {
        // With no navigator there is no route, and the search then falls back to the whole window.
        Route *route = currentRoute();
        if (AccessibilityWalk::press(route ? route->widget() : window.get(), name))
            return true;
        offenders << QStringLiteral("no control named \"%1\" on %2").arg(name, currentRouteName());
        return false;
    }

    // Presses Tab until the focus rests on a widget that fits; false after a full round.
    static bool tabTo(const std::function<bool(QWidget *)> &fits)
    {
        // Focus is checked before each Tab, so a widget that already holds focus counts without
        // moving on. The limit of 80 presses gives false instead of looping forever when nothing
        // in the focus chain fits.
        for (int i = 0; i < 80; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus->isVisible() && fits(focus))
                return true;
            key(Qt::Key_Tab);
        }
        return false;
    }
    static bool tabToName(const QString &name)
    {
        return tabTo([&](QWidget *w) {
            // Matches on the accessible Name, the text a screen reader speaks, not on the widget's
            // object name.
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            return iface && iface->text(QAccessible::Name) == name;
        });
    }
    // A key as the keyboard sends it: to the window, which hands it to the focused widget.
    static void key(Qt::Key key)
    {
        // The key goes to the active window's QWindow, so Qt routes it to the focused widget as a
        // real key press would. With no active window, a null handle is passed.
        QWidget *window = QApplication::activeWindow();
        QTest::keyClick(window ? window->windowHandle() : nullptr, key);
    }

    // Held here so TearDown can destroy the program at a chosen point, before the handler registry
    // is cleared.
    std::unique_ptr<MainWindow> window;
    // One line per problem found anywhere in the run. All of them are checked together at the end
    // of the test.
    QStringList offenders;
};

// Signs in, then visits each screen and dialog in turn and walks the tree on each. Only sign-in
// and the first sync are asserted; every later miss is recorded and the tour goes on.
TEST_F(AccessibleControlsTest, EveryControlOfEveryScreenIsNamedAndPressableInTheTree)
{
    ASSERT_NO_FATAL_FAILURE(waitForLoginForm());
    walk(QStringLiteral("sign-in"));
    auto *login = window->findChild<Login *>();
    // The fields are found by object name for typing. The sign-in itself goes through press, so
    // the 登录 button has to be reachable by its accessible name.
    QTest::keyClicks(login->findChild<QLineEdit *>("keynumberInput"), "10086");
    QTest::keyClicks(login->findChild<QLineEdit *>("usernameInput"), "sales");
    QTest::keyClicks(login->findChild<QLineEdit *>("passwordInput"), "demo-pass-88");
    ASSERT_TRUE(press(QStringLiteral("登录")));
    ASSERT_TRUE(waitForRoute(QStringLiteral("home"))) << currentRouteName().toStdString();
    // Sync after sign-in is given up to 60 s. Walking earlier would see screens still changing
    // under new data.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return syncIdle(); }, 60000));

    // Each banner type lays the home out differently, so all three are walked. Type "0" is put
    // back afterwards.
    for (const char *banner : {"0", "1", "2"}) {
        commonDatas::instance().changeBannerType(QString::fromLatin1(banner));
        walk(QStringLiteral("home %1").arg(QString::fromLatin1(banner)));
    }
    commonDatas::instance().changeBannerType(QStringLiteral("0"));
    QTest::qWait(50);

    // Settings is only looked for when the panel opened. Each nested screen is closed with 关闭
    // before going on.
    if (press(QStringLiteral("功能菜单"))) {
        QTest::qWait(400);
        walk(QStringLiteral("function panel"));
        if (press(QStringLiteral("设置"))) {
            QTest::qWait(400);
            walk(QStringLiteral("settings"));
            press(QStringLiteral("关闭"));
        }
    }
    QTest::qWait(300);

    // The home buttons' dialogs: a new customer and the customer list.
    for (const char *button : {"录入客户信息", "客资列表"}) {
        // Each dialog is opened from home, walked, then closed, so the next press starts from home
        // again.
        if (press(QString::fromUtf8(button))) {
            QTest::qWait(600);
            walk(QString::fromUtf8(button));
            press(QStringLiteral("关闭"));
            QTest::qWait(400);
        }
    }

    Navigator *navigator = Navigator::global();
    // Pushes a screen target straight onto the navigator instead of reaching it by presses, then
    // waits 600 ms for it to build before walking it.
    const auto open = [&](const RouteTarget &target, const QString &label) {
        navigator->push(target.routeName, target.build());
        QTest::qWait(600);
        walk(label);
    };
    // Presses the index-th visible control of a class on the screen on top.
    const auto pressFirst = [&](const char *className, int index = 0) {
        for (QWidget *widget : currentRoute()->widget()->findChildren<QWidget *>())
            if (widget->isVisible() && widget->inherits(className))
                if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget))
                    if (iface->actionInterface() && index-- == 0) {
                        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                        QTest::qWait(600);
                        return true;
                    }
        offenders << QStringLiteral("no %1 to press on %2").arg(QString::fromLatin1(className), currentRouteName());
        return false;
    };

    // The works grids and the viewer as the function panel opens them, with the list buttons and
    // 对比, for a customer who has lists on the server.
    commonDatas::instance().changeIsZuopin(true);
    // A current customer is stored and shown before the works open, so the viewer and the level-3
    // list are walked as they are for a customer.
    CustomerContext::storeCurrent(QStringLiteral("王女士"), QStringLiteral("13800138000"), QString());
    CustomerContext::showCurrentName(QStringLiteral("王女士"));
    open(ScreenTargets::artWork(4), QStringLiteral("works browser"));
    // The layout popup and its accent picker, which covers the window.
    if (press(QStringLiteral("布局设置"))) {
        QTest::qWait(400);
        walk(QStringLiteral("layout popup"));
        // The swatch is looked up by object name inside the top route. If it is missing or hidden,
        // the accent picker cannot be reached, and that is recorded as a miss.
        if (auto *swatch = currentRoute()->widget()->findChild<QPushButton *>(QStringLiteral("artDialogAccentSwatch"));
            swatch && swatch->isVisible()) {
            QAccessible::queryAccessibleInterface(swatch)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTest::qWait(400);
            auto *picker = window->findChild<NavAccentPickerDialog *>();
            if (reached(QStringLiteral("accent picker"), picker && picker->isVisible())) {
                walk(QStringLiteral("accent picker"));
                // The picker is dismissed with its cancel button by a mouse click, because the
                // picker covers the window.
                QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("navAccentCancel")), Qt::LeftButton);
            }
        } else {
            reached(QStringLiteral("accent swatch"), false);
        }
        // Pressing 布局设置 a second time closes the layout popup before the cards are pressed.
        press(QStringLiteral("布局设置"));
        QTest::qWait(400);
    }
    // Pressing the first work card has to lead to the picLook route before the viewer is walked.
    if (pressFirst("ArtworkWorkCard") && reached(QStringLiteral("viewer"), waitForRoute(QStringLiteral("picLook")))) {
        walk(QStringLiteral("viewer"));
        if (press(QStringLiteral("加入清单")) && reached(QStringLiteral("add-to-list dialog"), waitForRoute(QStringLiteral("orderDialog")))) {
            // The customer's lists, each a row with its pictures and its own 加入清单.
            reached(QStringLiteral("add-to-list rows"), TestEnv::waitUntil([&] {
                        // The rows come from the server, so the dialog is walked only once at
                        // least one OrderDialogRow exists.
                        return !currentRoute()->widget()->findChildren<OrderDialogRow *>().isEmpty();
                    }));
            QTest::qWait(300);
            walk(QStringLiteral("add-to-list dialog"));
            if (press(QStringLiteral("+ 创建清单")) && reached(QStringLiteral("new-list form"), waitForRoute(QStringLiteral("orderFormNet")))) {
                QTest::qWait(300);
                walk(QStringLiteral("new-list form"));
                press(QStringLiteral("取消"));
                QTest::qWait(300);
            }
            press(QStringLiteral("关闭"));
            QTest::qWait(300);
        }
        if (press(QStringLiteral("缩略图"))) {
            QTest::qWait(600);
            walk(QStringLiteral("viewer wall"));
        }
    }
    // A work with a video: the viewer shows the video's own page in the photo's place.
    commonDatas::instance().changeRouteName(QStringLiteral("artWork"));
    // The viewer is opened directly on work 107 and its details file, with the route name already
    // set to artWork.
    open(ScreenTargets::picLook(107, QStringLiteral("-6imagesDetails.dat")), QStringLiteral("viewer on a video work"));
    if (auto *viewer = qobject_cast<PicLook *>(currentRoute()->widget());
        viewer && TestEnv::waitUntil([&] { return viewer->photos().size() > 1; })) {
        // Steps one photo at a time until the video view shows, at most once per photo, waiting up
        // to 800 ms after each step.
        for (int i = 0; i < viewer->photos().size() && !(viewer->videoView() && viewer->videoView()->isVisible()); ++i) {
            PicLookTestPeer::nextImage(*viewer);
            TestEnv::waitUntil([&] { return viewer->videoView() && viewer->videoView()->isVisible(); }, 800);
        }
        if (reached(QStringLiteral("video page"), viewer->videoView() && viewer->videoView()->isVisible()))
            walk(QStringLiteral("video page"));
    }
    // After 对比, two cards are picked with pressFirst before 开始对比 can open the compare page.
    open(ScreenTargets::artWorkCate(4, 411, 41), QStringLiteral("level-3 list"));
    if (press(QStringLiteral("对比"))) {
        QTest::qWait(600);
        walk(QStringLiteral("compare selection"));
        // Indexes 0 and then 1 pick two different visible cards.
        pressFirst("ArtworkWorkCard", 0);
        pressFirst("ArtworkWorkCard", 1);
        if (press(QStringLiteral("开始对比"))
            && reached(QStringLiteral("compare page"), waitForRoute(ArtworkComparePage::kRouteName))) {
            QTest::qWait(800);
            walk(QStringLiteral("compare page"));
            if (press(QStringLiteral("点击对比添加"))) {
                QTest::qWait(800);
                reached(QStringLiteral("compare picker"), currentRoute()->widget()->findChild<ArtworkComparePicker *>() != nullptr);
                walk(QStringLiteral("compare picker"));
                press(QStringLiteral("关闭"));
            }
        }
    }

    open(ScreenTargets::downLoad(), QStringLiteral("download center"));
    // Every visible sidebar entry is pressed in turn, and the center is walked after each under
    // that entry's accessible name.
    for (QWidget *item : currentRoute()->widget()->findChildren<QWidget *>(QStringLiteral("DownloadSidebarItem"))) {
        if (!item->isVisible())
            continue;
        QAccessible::queryAccessibleInterface(item)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::qWait(300);
        walk(QStringLiteral("download center, ") + item->accessibleName());
    }
    // The live pages: the whole queue and one category's files.
    if (press(QStringLiteral("总进度看板")) && reached(QStringLiteral("queue board"), waitForRoute(QStringLiteral("downloadQueueBoard")))) {
        QTest::qWait(600);
        walk(QStringLiteral("queue board"));
        // The queue board is a pushed route, so pop returns to the download center for the next
        // step.
        navigator->pop();
        QTest::qWait(300);
    }
    // Pressing the first widget of class _TableRow has to reach the downloadDetails route.
    if (pressFirst("_TableRow") && reached(QStringLiteral("category files"), waitForRoute(QStringLiteral("downloadDetails")))) {
        walk(QStringLiteral("category files"));
        navigator->pop();
        QTest::qWait(300);
    }
    for (const char *action : {"刷新数据", "删除照片"}) {
        if (press(QString::fromUtf8(action))) {
            QTest::qWait(600);
            walk(QString::fromUtf8(action));
            navigator->pop();
            QTest::qWait(300);
        }
    }
    // Leaves the download center before the remaining screens are pushed.
    navigator->pop();
    open(ScreenTargets::aboutUs(), QStringLiteral("brand introduction"));
    open(ScreenTargets::newProducts(), QStringLiteral("new products"));
    open(ScreenTargets::price(), QStringLiteral("price list"));
    open(ScreenTargets::filmVideo(), QStringLiteral("films"));
    // The player opened from the first cover tile is walked without a route check.
    if (pressFirst("MediaCoverTile"))
        walk(QStringLiteral("film player"));
    // The server lists load from the server, so their first card frame is waited for before it is
    // pressed.
    CustomerContext::viewCurrent();
    open(ScreenTargets::qingDanNet(), QStringLiteral("server lists"));
    if (TestEnv::waitUntil([&] { return currentRoute()->widget()->findChild<QingListCardFrame *>() != nullptr; })
        && pressFirst("QingListCardFrame") && reached(QStringLiteral("server list details"), waitForRoute(QStringLiteral("qingDetailNet")))) {
        QTest::qWait(600);
        walk(QStringLiteral("server list details"));
    }
    open(ScreenTargets::qingDan(), QStringLiteral("local lists"));

    // All offenders are reported as one failure, one per line.
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join('\n').toStdString();
}

// After the form shows, only the keyboard is used. Tab moves focus to controls found by accessible
// name, Space and Return press them, the arrow keys step photos, and Backspace goes back.
TEST_F(AccessibleControlsTest, ASalespersonGetsFromSignInToTheListsByKeyboardAlone)
{
    ASSERT_NO_FATAL_FAILURE(waitForLoginForm());
    // Both the widget and the application are made active, so key() finds a window to send to.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    // Each field is found by its accessible name, then the text is typed into whatever holds
    // focus.
    for (const auto &[field, text] : {std::pair{"企业ID", "10086"}, {"账号", "counter"}, {"密码", "demo-pass-88"}}) {
        ASSERT_TRUE(tabToName(QString::fromUtf8(field))) << field;
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(text));
    }
    ASSERT_TRUE(tabToName(QStringLiteral("登录")));
    // Space presses the focused button, as a keyboard user would.
    key(Qt::Key_Space);
    ASSERT_TRUE(waitForRoute(QStringLiteral("home"))) << currentRouteName().toStdString();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return syncIdle(); }, 60000));
    QTest::qWait(100);

    // 推荐 on home has to open the artWork route when pressed with Return.
    ASSERT_TRUE(tabToName(QStringLiteral("推荐")));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitForRoute(QStringLiteral("artWork"))) << currentRouteName().toStdString();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return currentRoute()->widget()->findChild<ArtworkWorkCard *>() != nullptr; }));
    QTest::qWait(100);
    // Tabs to any work card, then Return opens it in the viewer.
    ASSERT_TRUE(tabTo([](QWidget *w) { return qobject_cast<ArtworkWorkCard *>(w) != nullptr; }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitForRoute(QStringLiteral("picLook"))) << currentRouteName().toStdString();
    auto *viewer = qobject_cast<PicLook *>(currentRoute()->widget());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return viewer->photos().size() > 1; }));
    // Steps are checked relative to this index, so they hold whichever photo the viewer starts on.
    const int first = viewer->currentIndex();
    // The arrows step the photo wherever the focus rests, a control of the viewer included.
    ASSERT_TRUE(tabTo([](QWidget *w) { return Pressable::of(w) != nullptr; }));
    key(Qt::Key_Right);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == first + 1; }, 5000)) << viewer->currentIndex();
    key(Qt::Key_Right);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == first + 2; }, 5000)) << viewer->currentIndex();
    key(Qt::Key_Left);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return viewer->currentIndex() == first + 1; }, 5000)) << viewer->currentIndex();
    // Backspace leaves the viewer for the works browser.
    key(Qt::Key_Backspace);
    ASSERT_TRUE(waitForRoute(QStringLiteral("artWork"))) << currentRouteName().toStdString();

    QTest::qWait(100);
    // 返回 goes home, and from there 查看清单 has to open the local lists at route qingDan.
    ASSERT_TRUE(tabToName(QStringLiteral("返回")));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitForRoute(QStringLiteral("home"))) << currentRouteName().toStdString();
    QTest::qWait(100);
    ASSERT_TRUE(tabToName(QStringLiteral("查看清单")));
    key(Qt::Key_Return);
    EXPECT_TRUE(waitForRoute(QStringLiteral("qingDan"))) << currentRouteName().toStdString();
}

} // namespace
