// The right function panel over a test page: its entries from the stand-in's home data, the
// works sub-menu, the scrim's grace time, the navigation queue and the jumps, and logout.
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "demo_catalogue.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "sync/home_index_menu_sync.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_session_control.h"
#include "widgets/guarded_navigation.h"
#include "features/home/right_bar.h"
#include "widgets/sidebar_hover_text.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

namespace {

// Only the action, target id and target type of a tracked click are kept and compared.
struct Click
{
    QString action, targetId, targetType;
    bool operator==(const Click &) const = default;
};

// Bound to TalkEvents for each test; records route changes and clicks in the order they arrive.
class ClickRecorder final : public TalkEventTarget
{
public:
    void onRouteNameChanged(const QString &route) override { routes << route; }
    void trackClick(const QString &actionName, const Json &, const std::optional<QString> &, const QString &targetId,
                    const QString &, const QString &targetType) override
    {
        clicks.push_back({actionName, targetId, targetType});
    }
    QStringList routes;
    std::vector<Click> clicks;
};

// Always reports a recording that cannot change customer. prepareForExit counts the call, then
// waits until the release timer fires, so a logout stays blocked until the test starts that timer.
class SlowTalk final : public TalkSessionControl
{
public:
    TalkSessionStatus status() const override { return TalkSessionStatus::recording; }
    bool canChangeCustomer() const override { return false; }
    QCoro::Task<> prepareForExit(QString) override
    {
        ++exits;
        co_await qCoro(&release, &QTimer::timeout);
    }
    QTimer release;
    int exits = 0;
};

class RightBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The panel's open grace and the navigation queue read this fake clock, so a step of 399
        // or 400 ms is exact.
        GuardedNavigation::setClockForTests([this] { return clockMs; });
        TalkEvents::bind(&recorder);
        window.resize(1280, 1000);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        // Made global so the panel's jumps go through this navigator inside the test window.
        Navigator::setGlobal(navigator);
        window.show();
        shopInfo = TestEnv::makeDir(QStringLiteral("shop")) + QStringLiteral("/shopInfo.dat");
        // An empty shopInfo.dat for applyHome to write the home data into.
        TestEnv::writeFile(shopInfo, QByteArray());
    }
    void TearDown() override
    {
        TalkEvents::bind(nullptr);
        Navigator::setGlobal(nullptr);
        GuardedNavigation::setClockForTests({});
    }

    // Applies the demo shop's home data as the home request does, after edit changes it.
    void applyHome(const std::function<void(DemoCatalogue &)> &edit = {})
    {
        DemoCatalogue catalogue = DemoCatalogue::demo();
        if (edit)
            edit(catalogue);
        const Json reply = catalogue.homeReply(QStringLiteral("http://127.0.0.1:9/"));
        // nullopt here means the home data was applied without an error.
        ASSERT_EQ(TestEnv::run(applyHomeIndexMenuFromApiData(commonDatas::instance(), reply, QStringLiteral("home"), shopInfo)),
                  std::nullopt);
    }
    // A panel on a page of its own; with cover, another page lies above it so jumps leave it.
    RightBar *openPanel(bool cover = false, std::function<void()> onOpenSettings = {})
    {
        auto *page = new QWidget;
        // closeRequests records every value the panel passes to its close callback; the panel
        // covers the whole window, so taps left of the panel land on the scrim.
        bar = new RightBar([this](bool show) { closeRequests.push_back(show); }, std::move(onOpenSettings), page);
        bar->setGeometry(0, 0, window.width(), window.height());
        // pushAndRemoveAll drops the earlier pages, so each call leaves just one panel on screen.
        navigator->pushAndRemoveAll(QStringLiteral("screen"), page);
        if (cover)
            navigator->push(QStringLiteral("cover"), new QLabel(QStringLiteral("cover")));
        // Lets the queued events run, such as the mount and first-frame logging.
        QTest::qWait(0);
        return bar;
    }
    SidebarHoverText *entry(const QString &label) const
    {
        // Takes the first visible row with exactly this text and returns nullptr when there is
        // none, so entries hidden by the data are not found.
        for (auto *row : bar->findChildren<SidebarHoverText *>())
            if (row->text() == label && row->isVisibleTo(bar))
                return row;
        return nullptr;
    }
    QString current() const { return navigator->currentWidget()->objectName(); }
    static int lines(const QString &fragment) { return int(LogCapture::mirrorLinesWith(fragment).size()); }
    static void hover(QWidget *w, bool in)
    {
        // Sends the enter or leave event straight to the widget, with no real pointer movement.
        if (in) {
            QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(w, &event);
        } else {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(w, &event);
        }
    }

    void logoutScenario(bool replacedMeanwhile);

    qint64 clockMs = 100000;
    ClickRecorder recorder;
    QWidget window;
    QPointer<Navigator> navigator;
    // QPointer turns null once the panel is deleted, which the logout test checks after the screen
    // is replaced.
    QPointer<RightBar> bar;
    std::vector<bool> closeRequests;
    QString shopInfo;
};

// Hides every main menu and removes every shop type.
void allOff(DemoCatalogue &c)
{
    for (auto &menu : c.mainMenus)
        menu["name_show"] = 0;
    c.shopTypes = Json::array();
}

TEST_F(RightBarTest, NothingOfferedLeavesHomeAndTheLists)
{
    applyHome(allOff);
    openPanel();
    // Only the two fixed entries remain when nothing is offered.
    EXPECT_EQ(bar->entryLabels(), (QStringList{"返回首页", "查看清单"}));
}

TEST_F(RightBarTest, EntriesFollowTheHomeDataAndItsChanges)
{
    applyHome([](DemoCatalogue &c) {
        c.mainMenus[0]["name_show"] = 0;
        c.mainMenus[4]["name_show"] = 1;
        c.shopTypes.push_back(Json{{"id", "8"}, {"sort", "22"}}); // no name
    });
    openPanel();
    // Hiding menu 0 and showing menu 4 changes the rows in between; the fixed entries stay first
    // and last.
    EXPECT_EQ(bar->entryLabels(), (QStringList{"返回首页", "当季新品", "推荐", "热门", "", "作品", "价目表", "微电影", "查看清单"}))
        << "a shop type without a name shows an empty row";

    // The open panel rebuilds its rows from the menuChange notice that applying the home data
    // emits.
    applyHome(allOff); // emits "menuChange" while the panel is open
    QTest::qWait(0);
    EXPECT_EQ(bar->entryLabels(), (QStringList{"返回首页", "查看清单"}));
}

TEST_F(RightBarTest, WorksSubMenuRowsPlacementAndHover)
{
    applyHome([](DemoCatalogue &c) {
        // Shows a fourth works row; the name_b21 entry must not appear among the panel's rows.
        c.mainMenus[2]["name_b_show11"] = "1";
        c.mainMenus[2]["name_b11"] = "孕照";
        c.mainMenus[2]["name_b_show21"] = "1";
        c.mainMenus[2]["name_b21"] = "不在面板";
    });
    openPanel();
    SidebarHoverText *works = entry(QStringLiteral("作品"));
    ASSERT_NE(works, nullptr);
    QTest::mouseClick(works, Qt::LeftButton);
    // The works entry opens its sub-menu only on hover, never on a tap.
    EXPECT_EQ(bar->subMenu(), nullptr) << "tapping the works entry does nothing";

    hover(works, true);
    ASSERT_NE(bar->subMenu(), nullptr);
    QStringList rows;
    for (QWidget *row : bar->subMenu()->findChildren<QWidget *>(QStringLiteral("rightBarSubMenuRow")))
        rows << row->accessibleName();
    EXPECT_EQ(rows, (QStringList{"婚纱", "写真", "全家福", "孕照"}));
    EXPECT_EQ(bar->subMenu()->y(), 325);
    // The sub-menu ends 240 px from the window's right edge and is 162 px wide; at a height of
    // 1000 with new products shown, its top is 325.
    EXPECT_EQ(bar->subMenu()->geometry().right() + 1, 1280 - 240);
    EXPECT_EQ(bar->subMenu()->width(), 162);

    // Moving straight onto the sub-menu keeps it; leaving it closes it.
    QWidget *menu = bar->subMenu();
    hover(works, false);
    hover(menu, true);
    QTest::qWait(0);
    // Leaving the entry and entering the sub-menu before the event loop runs keeps the same
    // sub-menu open.
    EXPECT_EQ(bar->subMenu(), menu);
    hover(menu, false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return bar->subMenu() == nullptr; }));
}

TEST_F(RightBarTest, SubMenuTopPerWindowHeightAndNewProducts)
{
    const struct
    {
        int height;
        int newProductsShow;
        int top;
    } cases[] = {{1000, 1, 325}, {1000, 0, 224}, {971, 1, 278}, {971, 0, 180}, {972, 0, 224}};
    for (const auto &c : cases) {
        applyHome([&](DemoCatalogue &cat) { cat.mainMenus[1]["name_show"] = c.newProductsShow; });
        window.resize(1280, c.height);
        openPanel();
        hover(entry(QStringLiteral("作品")), true);
        ASSERT_NE(bar->subMenu(), nullptr);
        EXPECT_EQ(bar->subMenu()->y(), c.top) << c.height << " " << c.newProductsShow;
    }
}

TEST_F(RightBarTest, ScrimTapsHonourTheOpenGrace)
{
    applyHome();
    openPanel();
    clockMs += 399;
    // A scrim tap at 399 ms is inside the 400 ms grace and is ignored; at 400 ms the panel asks to
    // close with false.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(300, 500));
    EXPECT_TRUE(closeRequests.empty());
    EXPECT_EQ(lines("[sidebar] panel_close ignored reason=open_grace visible_ms=399"), 1);
    clockMs += 1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(300, 500));
    EXPECT_EQ(closeRequests, std::vector<bool>{false});
    EXPECT_EQ(lines("[sidebar] panel_close reason=scrim_tap visible_ms=400"), 1);
    // x=1200 lies on the panel itself, so this tap adds no close request.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(1200, 500));
    EXPECT_EQ(closeRequests.size(), 1u) << "a tap on the panel is no scrim tap";

    EXPECT_EQ(lines("[sidebar] panel_mount first_frame_ms="), 1);
    EXPECT_EQ(lines("shop_types=2 route=screen"), 1);
    delete bar;
    // The clock has not moved since the close, so the dispose line reports the same 400 ms.
    EXPECT_EQ(lines("[sidebar] panel_dispose visible_ms=400"), 1);
}

TEST_F(RightBarTest, QuickTapsRunTheFirstAndTheLatest)
{
    applyHome();
    // The cover page keeps the panel's page below, so each jump lands above it.
    openPanel(true);
    QTest::mouseClick(entry(QStringLiteral("品牌介绍")), Qt::LeftButton);
    QTest::mouseClick(entry(QStringLiteral("当季新品")), Qt::LeftButton);
    QTest::mouseClick(entry(QStringLiteral("价目表")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return current() == "Price"; }));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return lines("nav_end target=Price") == 1; }));
    // While the first jump runs, the later taps are merged into one, and only the last of them,
    // Price, runs.
    EXPECT_EQ(lines("[sidebar] nav_coalesce new_target=Price"), 1);
    EXPECT_EQ(lines("nav_start target=AboutUs from_route=screen metric=through_first_frame"), 1);
    EXPECT_EQ(lines("target=NewProducts"), 0) << "the middle tap never runs";
    // Only the two jumps that ran are tracked as clicks.
    EXPECT_EQ(recorder.clicks, (std::vector<Click>{{"进入品牌介绍", "aboutUs", "menu"}, {"进入套系报价", "price", "menu"}}));
}

TEST_F(RightBarTest, EachJumpReportsSetsTheContextAndOpensItsTarget)
{
    applyHome([](DemoCatalogue &c) { c.mainMenus[4]["name_show"] = 1; });
    const struct
    {
        const char *entry;
        const char *target;
        const char *route;
        Click click;
    } jumps[] = {
        {"品牌介绍", "AboutUs", "aboutUs", {"进入品牌介绍", "aboutUs", "menu"}},
        {"当季新品", "NewProducts", "newProducts", {"进入新品", "newProducts", "menu"}},
        {"价目表", "Price", "price", {"进入套系报价", "price", "menu"}},
        {"微电影", "FilmVideo", "filmVideo", {"进入微电影", "filmVideo", "menu"}},
        {"查看清单", "QingDan", "qingDan", {"查看清单", "qingDan", "menu"}},
    };
    for (const auto &j : jumps) {
        recorder.clicks.clear();
        recorder.routes.clear();
        // Each jump starts from a works screen: only the list jump stays in the works context.
        commonDatas::instance().changeIsZuopin(true);
        openPanel();
        QTest::mouseClick(entry(QString::fromUtf8(j.entry)), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return current() == QLatin1String(j.target); })) << j.target;
        EXPECT_EQ(recorder.clicks, std::vector<Click>{j.click});
        // Exactly one route change, to the jump's route.
        EXPECT_EQ(recorder.routes, QStringList{QString::fromLatin1(j.route)}) << "the click precedes the route";
        EXPECT_EQ(commonDatas::instance().routeName(), j.route);
        // isZuopin stays true only for the list jump.
        EXPECT_EQ(commonDatas::instance().isZuopin(), QLatin1String(j.target) == QLatin1String("QingDan")) << j.target;
    }
}

TEST_F(RightBarTest, WorksTypesAndShopTypes)
{
    applyHome([](DemoCatalogue &c) {
        // Sorts of "12", "abc" and "99999999999" check how a shop type's sort becomes the typeId.
        c.shopTypes = Json::array({Json{{"id", "31"}, {"name", "十二"}, {"sort", "12"}},
                                   Json{{"id", "32"}, {"name", "字母"}, {"sort", "abc"}},
                                   Json{{"id", "33"}, {"name", "太大"}, {"sort", "99999999999"}}});
    });
    openPanel();
    hover(entry(QStringLiteral("作品")), true);
    QWidget *family = nullptr;
    for (QWidget *row : bar->subMenu()->findChildren<QWidget *>(QStringLiteral("rightBarSubMenuRow")))
        if (row->accessibleName() == QStringLiteral("全家福"))
            family = row;
    ASSERT_NE(family, nullptr);
    QTest::mouseClick(family, Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return current() == "ArtWork"; }));
    // The family row of the works sub-menu opens ArtWork with typeId 1 and a click tracked as
    // artwork.
    EXPECT_EQ(navigator->currentWidget()->property("typeId").toLongLong(), 1);
    EXPECT_EQ(recorder.clicks, (std::vector<Click>{{"进入作品列表", "1", "artwork"}}));
    EXPECT_EQ(commonDatas::instance().typeId(), 1);

    // A non-numeric sort and one beyond the 32-bit int range both leave the screen where it was.
    for (const char *bad : {"字母", "太大"}) {
        openPanel();
        QTest::mouseClick(entry(QString::fromUtf8(bad)), Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(navigator->currentRouteName(), "screen") << bad;
    }
    recorder.clicks.clear();
    openPanel();
    QTest::mouseClick(entry(QStringLiteral("十二")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return current() == "ArtWork"; }));
    EXPECT_EQ(navigator->currentWidget()->property("typeId").toLongLong(), 12);
    // A shop type jump stores the type's id as the menu recommendation and tracks no click.
    EXPECT_EQ(commonDatas::instance().menuRecommendId(), "31");
    EXPECT_TRUE(recorder.clicks.empty()) << "a shop type reports no click";
    EXPECT_EQ(lines("nav_start target=ArtWork(shopType menu id=31 typeId=12)"), 1);
}

TEST_F(RightBarTest, ServerListJumpTakesTheEnrolledCustomerFirst)
{
    applyHome();
    // qingdantype "1" sends the list jump to QingDanNet.
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("1"));
    SharedHelper::setString(QStringLiteral("customerphone"), QStringLiteral("13800000000"));
    SharedHelper::setString(QStringLiteral("customername"), QStringLiteral("张三"));
    openPanel();
    QTest::mouseClick(entry(QStringLiteral("查看清单")), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return current() == "QingDanNet"; }));
    // The enrolled customer's phone and name are copied into the nowcustome keys.
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("nowcustomephone")), "13800000000");
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("nowcustomername")), "张三");
    EXPECT_EQ(lines("nav_start target=QingDan(QingDanNet)"), 1);
}

// One scenario per test: the Login screen a first logout shows would go on checking the session.
void RightBarTest::logoutScenario(bool replacedMeanwhile)
{
    {
        // The SlowTalk lives only inside this block, so it is uninstalled before the block ends.
        SlowTalk talk;
        talk.release.setSingleShot(true);
        TalkSessionControl::install(&talk);
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("tok"));
        int logouts = 0;
        // The logout event must carry "1" and fire exactly once.
        const auto id = bus().on(QStringLiteral("logout"), [&](const Json &payload) {
            EXPECT_EQ(payload, Json("1"));
            ++logouts;
        });
        applyHome();
        openPanel();
        QTest::mouseClick(bar->findChild<QWidget *>(QStringLiteral("rightBarLogout")), Qt::LeftButton);
        // The tap calls prepareForExit at once, which then waits for release.
        EXPECT_EQ(talk.exits, 1);
        if (replacedMeanwhile) {
            navigator->pushReplacement(QStringLiteral("artWork"), new QLabel(QStringLiteral("作品")));
            // Runs the deferred deletion of the replaced page, so the panel is already gone before
            // the logout finishes.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(bar.isNull());
        }
        QTest::qWait(50);
        EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "yes") << "kept while the talk is saved";
        // Release fires after 1 s of real time; up to 10 s are allowed for the route to reach
        // login.
        talk.release.start(1000);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "login"; }, 10000));
        bus().off(QStringLiteral("logout"), id);
        // Logout sets both the login flag and the session token to "nohave".
        EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "nohave");
        EXPECT_EQ(SharedHelper::getString(QStringLiteral("session_token")), "nohave");
        EXPECT_EQ(logouts, 1);
        EXPECT_EQ(lines("panel_close reason=logout"), replacedMeanwhile ? 0 : 1) << "only a panel still there closes itself";
        TalkSessionControl::install(nullptr);
    }
}

TEST_F(RightBarTest, LogoutWaitsForTheTalkThenEndsOnLogin)
{
    logoutScenario(false);
}

TEST_F(RightBarTest, LogoutEndsOnLoginAlsoWhenTheScreenWasReplacedMeanwhile)
{
    logoutScenario(true);
}

TEST_F(RightBarTest, NamesArePlainTextAndManyShopTypesScroll)
{
    applyHome([](DemoCatalogue &c) {
        c.shopTypes = Json::array();
        c.shopTypes.push_back(Json{{"id", "1"}, {"name", "<b>粗</b>"}, {"sort", "3"}});
        for (int i = 0; i < 200; ++i)
            c.shopTypes.push_back(Json{{"id", std::to_string(100 + i)}, {"name", "类型" + std::to_string(i)}, {"sort", "3"}});
    });
    openPanel();
    EXPECT_NE(entry(QStringLiteral("<b>粗</b>")), nullptr);
    QTest::qWait(0);
    auto *scroll = bar->findChild<QScrollArea *>(QStringLiteral("rightBarEntries"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Six other entries plus all 201 shop types; with that many, the entries area scrolls.
    EXPECT_EQ(bar->entryLabels().size(), 6 + 201);
}

} // namespace
