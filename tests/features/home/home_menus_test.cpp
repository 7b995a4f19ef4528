// The home menus on the real Home: the classic bar with its works sub-menu, and the centre and
// left bars read from shopInfo.dat, fed by the demo shop's home data as the synchroniser applies
// it. Jumps are checked by what reached the talk hook, commonDatas and the navigator.
#include "commons/event_bus.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_route_observer.h"
#include "commons/ui/navigator.h"
#include "demo_catalogue.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "features/home/bottom_menu_item.h"
#include "features/home/home.h"
#include "features/home/home_center_menu.h"
#include "features/home/home_menu.h"
#include "features/home/home_menu_bar_chip.h"
#include "features/home/home_nav_item.h"
#include "features/home/home_startup_guards.h"
#include "features/home/home_sub_menu_cell.h"
#include "support/accessibility_walk.h"
#include "support/home_test_fixture.h"
#include "support/leftover_work.h"
#include "features/home/menu_config.h"
#include "widgets/nav_hover_chinese_text.h"
#include "provider/animation_effect_settings.h"
#include "provider/nav_font_settings.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "sync/home_index_menu_sync.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "commons/ui/screen_targets.h"
#include "features/lists/qing_list_grid.h"
#include "features/lists/qing_list_screen.h"
#include "features/viewer/pic_look.h"
#include "widgets/sidebar_hover_text.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

// Reaches the centre menu's own steps: a works cell's action for keys no menu file offers, and
// one reread of a first start, run at once instead of on its timer.
class HomeCenterMenuTestPeer
{
public:
    static void deliverTopAction(HomeCenterMenu &menu, const MenuEntry &child) { menu._deliverTopAction(child); }
    static bool rereadWhileEmpty(HomeCenterMenu &menu) { return TestEnv::run(menu._rereadWhileEmpty()); }
};

namespace {

// Clicks and route reports in the order they reached the talk hook.
class TalkRecorder final : public TalkEventTarget
{
public:
    void onRouteNameChanged(const QString &routeName) override { events << "route:" + routeName; }
    void trackClick(const QString &action, const Json &, const std::optional<QString> &pageName, const QString &targetId,
                    const QString &, const QString &targetType) override
    {
        events << "click:" + action + u'|' + targetId + u'|' + targetType + u'|' + pageName.value_or(QStringLiteral("-"));
    }
    QStringList events;
};

class HomeMenusTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs(); // no start-up traffic
        QDir().mkpath(shopDir());
        TalkEvents::bind(&recorder);
        navigator = mountNavigator(window);
    }
    void TearDown() override
    {
        TalkEvents::bind(nullptr);
        Navigator::setGlobal(nullptr);
        HomeStartupGuards::resetForTests();
        HomeFixture::TearDown();
    }

    QString shopInfo() const { return shopDir() + QStringLiteral("/shopInfo.dat"); }
    static DemoCatalogue catalogue(const std::function<void(DemoCatalogue &)> &edit)
    {
        DemoCatalogue c = DemoCatalogue::demo();
        if (edit)
            edit(c);
        return c;
    }
    // Applies the demo shop's home data as the home request does: "menuChange", then the file.
    void applyHome(const std::function<void(DemoCatalogue &)> &edit = {})
    {
        const Json reply = catalogue(edit).homeReply(baseUrl());
        if (!QFileInfo::exists(shopInfo()))
            TestEnv::writeFile(shopInfo(), QByteArray()); // the start-up makes the file before the home data comes
        ASSERT_EQ(TestEnv::run(applyHomeIndexMenuFromApiData(commonDatas::instance(), reply, QStringLiteral("home"), shopInfo())),
                  std::nullopt);
    }
    void showHome()
    {
        home = new Home();
        navigator->pushAndRemoveAll(QStringLiteral("home"), home);
        QTest::qWait(0);
    }
    HomeMenu *classic() const { return home ? home->findChild<HomeMenu *>(QStringLiteral("HomeMenu")) : nullptr; }
    HomeCenterMenu *centre() const { return home ? home->findChild<HomeCenterMenu *>(QStringLiteral("HomeCenterMenu")) : nullptr; }
    QStringList classicLabels() const
    {
        QStringList labels;
        for (HomeNavItem *item : classic()->items())
            labels << item->name();
        return labels;
    }
    QStringList centreLabels() const
    {
        QStringList labels;
        if (centre())
            for (BottomMenuItem *item : centre()->items())
                labels << item->entry().name;
        return labels;
    }
    HomeNavItem *classicItem(const QString &name) const
    {
        for (HomeNavItem *item : classic()->items())
            if (item->name() == name)
                return item;
        return nullptr;
    }
    BottomMenuItem *centreItem(const QString &name) const
    {
        for (BottomMenuItem *item : centre()->items())
            if (item->entry().name == name)
                return item;
        return nullptr;
    }
    static QStringList cellNames(QWidget *column)
    {
        QStringList names;
        if (!column)
            return names;
        QList<HomeSubMenuCell *> cells = column->findChildren<HomeSubMenuCell *>();
        std::sort(cells.begin(), cells.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        for (HomeSubMenuCell *cell : cells)
            names << cell->text();
        return names;
    }
    static HomeSubMenuCell *cell(QWidget *column, const QString &name)
    {
        for (HomeSubMenuCell *c : column->findChildren<HomeSubMenuCell *>())
            if (c->text() == name)
                return c;
        return nullptr;
    }
    static void hover(QWidget *w, bool in, QPointF at = QPointF(1, 1))
    {
        if (in) {
            QEnterEvent event(at, w->mapToGlobal(at), w->mapToGlobal(at));
            QApplication::sendEvent(w, &event);
        } else {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(w, &event);
        }
    }
    static QPoint contentPoint(BottomMenuItem *item) { return item->contentRect().center().toPoint(); }
    QString current() const { return navigator->currentWidget()->objectName(); }
    bool centreFilled() const { return centre() && !centre()->entries().isEmpty(); }

    TalkRecorder recorder;
    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<Home> home;
};

TEST_F(HomeMenusTest, ClassicItemsFollowTheHomeData)
{
    showHome();
    ASSERT_NE(classic(), nullptr);
    EXPECT_EQ(classicLabels(), QStringList{"查看清单"}) << "before any menu data";
    EXPECT_FALSE(classicItem(QStringLiteral("查看清单"))->hasDivider());
    EXPECT_EQ(classicItem(QStringLiteral("查看清单"))->englishLabel(), "WORKS LIST");
    EXPECT_EQ(classic()->spacerWidths(), (QList<double>{0, 0, 0, 0, 0, 140}));

    applyHome([](DemoCatalogue &c) { c.shopTypes[1]["name"] = "<img src=x>"; });
    EXPECT_EQ(classicLabels(), (QStringList{"品牌介绍", "当季新品", "推荐", "<img src=x>", "作品", "价目表", "查看清单"}))
        << "films hidden, shop types before the works, names as typed";
    QList<bool> dividers;
    for (HomeNavItem *item : classic()->items())
        dividers << item->hasDivider();
    EXPECT_EQ(dividers, (QList<bool>{true, true, true, true, true, true, false}));
    EXPECT_EQ(classicItem(QStringLiteral("推荐"))->englishLabel(), "RECOMMEND");
    EXPECT_EQ(classic()->spacerWidths(), (QList<double>{140, 140, 140, 140, 140, 140, 0, 140}));
    // The bar sits on the line 85 % down the window, the scaled bar centred on the unscaled one.
    const QRect bar(classic()->bar()->mapTo(home, QPoint(0, 0)), classic()->bar()->size());
    EXPECT_NEAR(bar.top(), 800 * 0.85 - 84.906 + (84.906 - 90) / 2, 1.0);
    EXPECT_EQ(bar.left(), 0);
}

TEST_F(HomeMenusTest, ClassicWorksSubMenu)
{
    applyHome();
    showHome();
    HomeMenu *menu = classic();
    ASSERT_NE(menu, nullptr);
    hover(classicItem(QStringLiteral("热门")), true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return menu->subMenu() != nullptr; }));
    EXPECT_EQ(cellNames(menu->subMenu()), (QStringList{"全家福", "写真", "婚纱", "孕照", "古风"}));
    EXPECT_EQ(menu->subMenu()->mapTo(home, QPoint(0, 0)).x(), 4 * 140) << "above the works slot";

    // Moving from the item onto the sub-menu keeps it; leaving it closes it.
    QWidget *column = menu->subMenu();
    hover(classicItem(QStringLiteral("热门")), false);
    hover(column, true);
    QTest::qWait(20);
    EXPECT_EQ(menu->subMenu(), column);
    hover(column, false);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return menu->subMenu() == nullptr; }));

    bus().emit(QStringLiteral("homeMenuIndex"), Json(2));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return menu->subMenu() != nullptr; }));
    for (const Json &ignored : {Json("-1"), Json(1.5), Json(nullptr)})
        bus().emit(QStringLiteral("homeMenuIndex"), ignored);
    EXPECT_EQ(menu->activeIndex(), 2) << "a payload that is not an integer is ignored";
    bus().emit(QStringLiteral("homeMenuIndex"), Json(-1));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return menu->subMenu() == nullptr; }));

    QTest::mouseClick(classicItem(QStringLiteral("作品")), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(current(), "Home") << "the works item only opens the sub-menu";
    EXPECT_TRUE(recorder.events.isEmpty());

    applyHome([](DemoCatalogue &c) { c.mainMenus[2]["name_show"] = 0; });
    hover(classicItem(QStringLiteral("热门")), true);
    QTest::qWait(20);
    EXPECT_EQ(menu->subMenu(), nullptr) << "no works, no sub-menu";
}

// The works item opens its types for a resting pointer only; a press, which the keyboard and the
// accessibility tree make instead, opens them there, and the keyboard walks them.
TEST_F(HomeMenusTest, TheWorksItemPressedOpensItsTypesForTheKeyboard)
{
    for (const char *bannertype : {"0", "2"}) {
        SCOPED_TRACE(bannertype);
        const bool classicBar = QLatin1String(bannertype) == QLatin1String("0");
        applyHome([&](DemoCatalogue &c) {
            c.bannertype = bannertype;
            c.mainMenus[2]["name"] = "作品欣赏";
        });
        showHome();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (!classicBar)
            ASSERT_TRUE(TestEnv::waitUntil([&] { return centreFilled(); }));
        const auto column = [&]() -> QWidget * { return classicBar ? classic()->subMenu() : centre()->subMenu(); };
        const auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString(); };
        const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };

        ASSERT_TRUE(AccessibilityWalk::press(home, QStringLiteral("作品欣赏")));
        ASSERT_NE(column(), nullptr);
        EXPECT_EQ(cellNames(column()), (QStringList{"全家福", "写真", "婚纱", "孕照", "古风"}));
        EXPECT_EQ(focused(), "全家福");
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), "写真");
        key(Qt::Key_Escape);
        EXPECT_EQ(focused(), "作品欣赏") << "Escape goes back to the item";
        EXPECT_TRUE(TestEnv::waitUntil([&] { return column() == nullptr; }));

        // Space opens them again; past the last type Tab goes on along the bar and they close.
        key(Qt::Key_Space);
        ASSERT_NE(column(), nullptr);
        for (int i = 0; i < 5; ++i)
            key(Qt::Key_Tab);
        EXPECT_EQ(focused(), "价目表");
        EXPECT_TRUE(TestEnv::waitUntil([&] { return column() == nullptr; }));
        EXPECT_EQ(current(), "Home");

        // A type chosen by its key opens as a tapped one does.
        key(Qt::Key_Backtab);
        EXPECT_EQ(focused(), "作品欣赏");
        key(Qt::Key_Return);
        ASSERT_NE(column(), nullptr);
        key(Qt::Key_Tab);
        key(Qt::Key_Return);
        EXPECT_EQ(current(), "ArtWork");
        EXPECT_EQ(commonDatas::instance().typeId(), 3);
    }
}

TEST_F(HomeMenusTest, ClassicJumps)
{
    const auto noEdit = [](DemoCatalogue &) {};
    const struct
    {
        const char *what;
        std::function<void(DemoCatalogue &)> edit;
        QString item;    // a bar item, or …
        QString subCell; // … a works cell, opened from the shop type "推荐"
        QString listMode;
        QStringList events;
        QString target;
        bool isZuopin;
        qint64 typeId;
        QString recommendId;
    } cases[] = {
        {"about us", noEdit, "品牌介绍", {}, "0", {"click:进入品牌介绍|aboutUs|menu|首页", "route:aboutUs"}, "AboutUs", false, -1, {}},
        {"new products", noEdit, "当季新品", {}, "0", {"click:进入新品|newProducts|menu|首页", "route:newProducts"}, "NewProducts", false, -1, {}},
        {"price", noEdit, "价目表", {}, "0", {"click:进入套系报价|price|menu|首页", "route:price"}, "Price", false, -1, {}},
        {"films", [](DemoCatalogue &c) { c.mainMenus[4]["name_show"] = 1; }, "微电影", {}, "0",
         {"click:进入微电影|filmVideo|menu|首页", "route:filmVideo"}, "FilmVideo", false, -1, {}},
        {"shop type", noEdit, "推荐", {}, "0", {"click:进入作品列表|21|artwork|首页", "route:artWork"}, "ArtWork", true, 21, "7"},
        {"shop type sort 7", [](DemoCatalogue &c) { c.shopTypes[0] = Json{{"id", "12"}, {"name", "推荐"}, {"sort", "7"}}; }, "推荐", {},
         "0", {"click:进入作品列表|7|artwork|首页", "route:artWork"}, "ArtWork", true, 7, "12"},
        {"works cell", noEdit, "推荐", "古风", "0", {"click:进入作品列表|21|artwork|首页", "route:artWork"}, "ArtWork", true, 21, {}},
        {"server lists", noEdit, "查看清单", {}, "1", {"click:查看清单|qingDan|menu|首页", "route:qingDan"}, "QingDanNet", true, -1, {}},
        {"local lists", noEdit, "查看清单", {}, "0", {"click:查看清单|qingDan|menu|首页", "route:qingDan"}, "QingDan", true, -1, {}},
        {"no list mode", noEdit, "查看清单", {}, "", {"click:查看清单|qingDan|menu|首页", "route:qingDan"}, "QingDan", true, -1, {}},
        {"sort abc", [](DemoCatalogue &c) { c.shopTypes[0]["sort"] = "abc"; }, "推荐", {}, "0", {}, "Home", false, -1, {}},
        {"sort too big", [](DemoCatalogue &c) { c.shopTypes[0]["sort"] = "99999999999"; }, "推荐", {}, "0", {}, "Home", false, -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SharedHelper::setString(QStringLiteral("qingdantype"), c.listMode);
        applyHome(c.edit);
        commonDatas &datas = commonDatas::instance();
        datas.changeIsZuopin(false);
        datas.changeTypeId(-1);
        datas.changeMenuRecommentId(QString());
        showHome();
        recorder.events.clear();
        if (c.subCell.isEmpty()) {
            QTest::mouseClick(classicItem(c.item), Qt::LeftButton);
        } else {
            hover(classicItem(c.item), true);
            ASSERT_TRUE(TestEnv::waitUntil([&] { return classic()->subMenu() != nullptr; }));
            QTest::mouseClick(cell(classic()->subMenu(), c.subCell), Qt::LeftButton);
        }
        QTest::qWait(0);
        EXPECT_EQ(recorder.events.mid(0, 2), c.events);
        EXPECT_EQ(current(), c.target);
        EXPECT_EQ(datas.isZuopin(), c.isZuopin);
        EXPECT_EQ(datas.typeId(), c.typeId);
        EXPECT_EQ(datas.menuRecommendId(), c.recommendId);
        if (c.target == QLatin1String("ArtWork"))
            EXPECT_EQ(navigator->currentWidget()->property("typeId").toLongLong(), c.typeId);
    }
}

TEST_F(HomeMenusTest, NavigationFontAndAnimationSwitch)
{
    NavFontSettings::listenable().setValue({1.35, 700});
    applyHome();
    showHome();
    HomeNavItem *item = classicItem(QStringLiteral("品牌介绍"));
    ASSERT_NE(item, nullptr);
    EXPECT_DOUBLE_EQ(item->cnFontSize(), 18 * 1.35);
    EXPECT_DOUBLE_EQ(item->enFontSize(), 14 * 1.35);
    EXPECT_EQ(item->chineseText()->textFont().weight(), QFont::Bold);
    EXPECT_EQ(item->height(), 115) << "bar height 114.623";
    EXPECT_EQ(item->width(), 200) << "item width 199.584";

    AnimationEffectSettings::listenable().setValue(false);
    hover(item, true);
    QTest::qWait(250);
    EXPECT_EQ(item->chineseText()->scale(), 1.0);
    hover(item, false);
    AnimationEffectSettings::listenable().setValue(true);
    HomeNavItem *other = classicItem(QStringLiteral("价目表"));
    hover(other, true);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return other->chineseText()->scale() == NavHoverChineseText::hoverScale; }));

    // The centre and left bar follow the same settings.
    applyHome([](DemoCatalogue &c) { c.bannertype = "2"; });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return centreFilled(); }));
    BottomMenuItem *bottom = centreItem(QStringLiteral("品牌介绍"));
    EXPECT_DOUBLE_EQ(bottom->cnFontSize(), 18 * 1.35);
    EXPECT_EQ(bottom->chineseText()->textFont().weight(), QFont::Bold);
    EXPECT_NEAR(centre()->bar()->height(), 114.623, 1.0);
    NavFontSettings::listenable().setValue({1.0, 450});
    EXPECT_NEAR(centre()->bar()->height(), 84.906, 1.0) << "redrawn when the settings change";
}

TEST_F(HomeMenusTest, EveryListenerGoesWithItsMenu)
{
    const std::size_t menuChange = bus().listenerCount(QStringLiteral("menuChange"));
    const std::size_t menuIndex = bus().listenerCount(QStringLiteral("homeMenuIndex"));
    applyHome();
    showHome();
    EXPECT_GT(bus().listenerCount(QStringLiteral("homeMenuIndex")), menuIndex);
    applyHome([](DemoCatalogue &c) { c.bannertype = "1"; }); // the classic menu makes way for the centre one
    ASSERT_NE(centre(), nullptr);
    const RouteAware *centreMenu = centre();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return appRouteObserver().isSubscribed(centreMenu); }));

    navigator->pushReplacement(QStringLiteral("other"), new QLabel(QStringLiteral("other")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(home.isNull());
    EXPECT_EQ(bus().listenerCount(QStringLiteral("menuChange")), menuChange);
    EXPECT_EQ(bus().listenerCount(QStringLiteral("homeMenuIndex")), menuIndex);
    EXPECT_FALSE(appRouteObserver().isSubscribed(centreMenu));
    bus().emit(QStringLiteral("homeMenuIndex"), Json(2));
    bus().emit(QStringLiteral("menuChange"), Json("menuChange"));
    QTest::qWait(500);
}

TEST_F(HomeMenusTest, CentreAndLeftLooks)
{
    const struct
    {
        const char *bannertype;
        MenuType type;
        double shift;
    } cases[] = {{"1", MenuType::center, 0}, {"2", MenuType::left, (84.906 - 90) / 2}, {"", MenuType::left, (84.906 - 90) / 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bannertype);
        applyHome([&](DemoCatalogue &cat) { cat.bannertype = c.bannertype; });
        showHome();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return centreFilled(); }));
        HomeCenterMenu *menu = centre();
        EXPECT_EQ(menu->menuType(), c.type);
        const MenuConfig config = MenuConfig::getMenuConfig(c.type);
        auto *bar = qobject_cast<HomeMenuBarChip *>(menu->bar());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->color(), config.barColor);
        EXPECT_EQ(bar->borderRadius().topLeft, config.cornerRadius);
        EXPECT_EQ(centreLabels(), (QStringList{"品牌介绍", "当季新品", "推荐", "热门", "作品", "价目表", "查看清单"}));
        EXPECT_EQ(bar->findChildren<QWidget *>(QStringLiteral("homeCenterMenuDivider")).size(), 6);
        const QRect rect(bar->mapTo(home, QPoint(0, 0)), bar->size());
        if (c.type == MenuType::center)
            EXPECT_NEAR(rect.center().x() + 0.5, 640, 1.0);
        else
            EXPECT_EQ(rect.left(), 0);
        EXPECT_NEAR(rect.top(), 800 * 0.85 - 84.906 + c.shift, 1.0);
    }
}

TEST_F(HomeMenusTest, CentreActions)
{
    applyHome([](DemoCatalogue &c) { c.bannertype = "2"; });
    showHome();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return centreFilled(); }));

    // The works entry opens its column; a tap on a cell opens that works type.
    BottomMenuItem *works = centreItem(QStringLiteral("作品"));
    QTest::mousePress(works, Qt::LeftButton, {}, contentPoint(works));
    QTest::mouseRelease(works, Qt::LeftButton, {}, contentPoint(works));
    EXPECT_EQ(current(), "Home") << "pressing the works entry does nothing";
    hover(works, true, contentPoint(works));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return centre()->subMenu() != nullptr; }));
    EXPECT_EQ(cellNames(centre()->subMenu()), (QStringList{"全家福", "写真", "婚纱", "孕照", "古风"}));
    EXPECT_EQ(centre()->subMenu()->mapTo(home, QPoint(0, 0)).x(), int(std::lround(4 * 147.84)));
    for (const Json &ignored : {Json("-1"), Json(2.5), Json(99)})
        bus().emit(QStringLiteral("homeMenuIndex"), ignored);
    EXPECT_EQ(centre()->activeIndex(), 4);
    for (const char *key : {"abc", "99999999999"})
        HomeCenterMenuTestPeer::deliverTopAction(*centre(), MenuEntry{QStringLiteral("坏"), {}, QString::fromLatin1(key), 1, {}, {}, {}});
    EXPECT_TRUE(recorder.events.isEmpty()) << "a child key that is not an integer in range does nothing";
    QTest::mouseClick(cell(centre()->subMenu(), QStringLiteral("古风")), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(recorder.events.mid(0, 2), (QStringList{"click:进入作品列表|21|artwork|首页", "route:artWork"}));
    EXPECT_EQ(current(), "ArtWork");
    EXPECT_EQ(commonDatas::instance().typeId(), 21);

    // A shop type writes the context without a click; it acts on the press, before the release.
    showHome();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return centreFilled(); }));
    recorder.events.clear();
    BottomMenuItem *hot = centreItem(QStringLiteral("热门"));
    QTest::mousePress(hot, Qt::LeftButton, {}, contentPoint(hot));
    EXPECT_EQ(current(), "ArtWork");
    EXPECT_EQ(recorder.events, QStringList{"route:artWork"});
    EXPECT_EQ(commonDatas::instance().menuRecommendId(), "8");
    EXPECT_EQ(commonDatas::instance().typeId(), 22);
    QTest::mouseRelease(navigator->currentWidget(), Qt::LeftButton);

    showHome();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return centreFilled(); }));
    recorder.events.clear();
    BottomMenuItem *about = centreItem(QStringLiteral("品牌介绍"));
    QTest::mousePress(about, Qt::LeftButton, {}, contentPoint(about));
    EXPECT_EQ(current(), "AboutUs");
    EXPECT_EQ(recorder.events, (QStringList{"click:进入品牌介绍|aboutUs|menu|首页", "route:aboutUs"}));
    QTest::mouseRelease(navigator->currentWidget(), Qt::LeftButton);
}

TEST_F(HomeMenusTest, CentreFirstStartIsFilledByTheHomeDataAndSkipsTheLateReread)
{
    commonDatas::instance().changeBannerType(QStringLiteral("2"));
    showHome();
    ASSERT_NE(centre(), nullptr);
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return LogCapture::mirrorLinesWith(QStringLiteral("shopInfo.dat missing yet")).size() >= 2;
    })) << "the first read and the one 400 ms later";
    EXPECT_TRUE(centre()->entries().isEmpty());
    EXPECT_EQ(centre()->bar(), nullptr) << "no menu at all";
    EXPECT_TRUE(HomeCenterMenuTestPeer::rereadWhileEmpty(*centre())) << "an empty menu still looks for its file";

    applyHome([](DemoCatalogue &c) { c.bannertype = "2"; });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return centreFilled(); }));
    // The late rereads are run here, not on their timers, so a slow machine cannot run them before
    // the menu has come.
    EXPECT_FALSE(HomeCenterMenuTestPeer::rereadWhileEmpty(*centre())) << "a filled menu reads no more";
    EXPECT_EQ(centreLabels().value(0), "品牌介绍");
}

TEST_F(HomeMenusTest, CentreShowsAChangedMenuOnALaterStartAndAfterAPushedScreen)
{
    // The file of an earlier run; the server now sends a changed menu.
    applyHome([](DemoCatalogue &c) {
        c.bannertype = "2";
        c.mainMenus[0]["name"] = "旧品牌";
    });
    DemoCatalogue served = DemoCatalogue::demo();
    served.bannertype = QStringLiteral("2");
    served.install(standin);
    HomeStartupGuards::resetForTests(); // this start fetches the home data
    showHome();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return centreLabels().contains(QStringLiteral("旧品牌")); }));
    ASSERT_TRUE(waitForEvent(QStringLiteral("menuChange")));
    EXPECT_TRUE(TestEnv::waitUntil([&] { return centreLabels().value(0) == QStringLiteral("品牌介绍"); }, 3000))
        << "read again once the file has been written";

    // Back from a screen pushed over Home, the menu reads the file again.
    navigator->push(QStringLiteral("cover"), new QLabel(QStringLiteral("cover")));
    QByteArray text = TestEnv::readFile(shopInfo());
    text.replace("品牌介绍", "新品牌");
    TestEnv::writeFile(shopInfo(), text);
    navigator->pop();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return centreLabels().value(0) == QStringLiteral("新品牌"); }));
}

// The screens of a list visit on the real Home: the local lists of one list holding work 1, and
// the steps a salesperson takes between them.
class HomeListVisitTest : public HomeMenusTest
{
protected:
    void SetUp() override
    {
        HomeMenusTest::SetUp();
        SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
        TestEnv::writeFile(shopDir() + QStringLiteral("/-collect.dat"), R"([{"id":"5","name":"周末","collectId":"","details":["1"]}])");
        TestEnv::writeFile(shopDir() + QStringLiteral("/-6images.dat"),
                           R"([{"id":"1","title":"一号","name":"1_c.jpg","nameF":"","nameH":"","nameS":""}])");
        TestEnv::writeFile(shopDir() + QStringLiteral("/-6imagesDetails.dat"), R"([{"id":"1","details":[]}])");
        applyHome();
    }

    [[nodiscard]] bool waitForScreen(const char *name)
    {
        return TestEnv::waitUntil([&] { return navigator->currentWidget() && current() == QLatin1String(name); }, 15000);
    }
    void press(const char *name)
    {
        QWidget *control = nullptr;
        for (QWidget *w : navigator->currentWidget()->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (w->isVisible())
                control = w;
        ASSERT_NE(control, nullptr) << name;
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, control->height() - 4));
    }
    // The first card of the list screen on top, once it has loaded.
    void pressFirstCard()
    {
        auto *screen = qobject_cast<QingListScreen *>(navigator->currentWidget());
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return screen->loadsDone() >= 1 && !screen->grid()->builtCards().isEmpty(); }));
        QWidget *card = screen->grid()->builtCards().first();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 4));
    }
    [[nodiscard]] bool waitForViewer()
    {
        return TestEnv::waitUntil([&] {
            auto *viewer = qobject_cast<PicLook *>(navigator->currentWidget());
            return viewer && viewer->started() && viewer->findChild<QWidget *>(QStringLiteral("picLookMenu"));
        }, 15000);
    }
    // A catalogue work's viewer, opened in place of the screen on top.
    void openViewer()
    {
        navigator->pushReplacement(QStringLiteral("picLook"), ScreenTargets::picLook(QStringLiteral("1"), QStringLiteral("-6imagesDetails.dat")).build());
        ASSERT_TRUE(waitForViewer());
    }
    // Home's 查看清单, the first list, and its work in the viewer.
    void openAListsWork()
    {
        QTest::mouseClick(classicItem(QStringLiteral("查看清单")), Qt::LeftButton);
        ASSERT_TRUE(waitForScreen("QingDan"));
        pressFirstCard();
        ASSERT_TRUE(waitForScreen("QingDetail"));
        pressFirstCard();
        ASSERT_TRUE(waitForViewer());
    }
    // Presses a function panel's entry or button, opened by the screen's menu button.
    void throughThePanel(const char *menuButton, const QString &label)
    {
        press(menuButton);
        QWidget *control = nullptr;
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            for (auto *row : navigator->currentWidget()->findChildren<SidebarHoverText *>())
                if (row->text() == label)
                    control = row;
            if (label == QStringLiteral("退出"))
                control = navigator->currentWidget()->findChild<QWidget *>(QStringLiteral("rightBarLogout"));
            return control != nullptr;
        }));
        QTest::mouseClick(control, Qt::LeftButton);
    }
    // Leaves the screen on top for Home: through the panel's 返回首页, or by signing out through
    // the panel and in again.
    void leaveForHome(const char *menuButton, bool signOut)
    {
        if (signOut) {
            SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
            throughThePanel(menuButton, QStringLiteral("退出"));
            ASSERT_TRUE(waitForScreen("Login"));
            showHome();
        } else {
            throughThePanel(menuButton, QStringLiteral("返回首页"));
            ASSERT_TRUE(waitForScreen("Home"));
            home = qobject_cast<Home *>(navigator->currentWidget());
        }
        QTest::qWait(0);
    }
    static void expectNoListContext()
    {
        const commonDatas &d = commonDatas::instance();
        EXPECT_FALSE(d.isQinDetail());
        EXPECT_FALSE(d.isQingdan());
        EXPECT_EQ(d.qingdanZuopinId(), -1);
        EXPECT_EQ(d.qingdanid(), "");
        EXPECT_EQ(d.qingdanName(), "");
    }
    // 推荐, a work's viewer and its 返回, then the top bar's 返回: the catalogue, then Home.
    void expectTheCatalogueLeadsHome()
    {
        ASSERT_TRUE(classic());
        QTest::mouseClick(classicItem(QStringLiteral("推荐")), Qt::LeftButton);
        ASSERT_TRUE(waitForScreen("ArtWork"));
        openViewer();
        press("picLookBack");
        ASSERT_TRUE(waitForScreen("ArtWork")) << "reached " << current().toStdString();
        press("headerBackButton");
        ASSERT_TRUE(waitForScreen("Home")) << "reached " << current().toStdString();
        home = qobject_cast<Home *>(navigator->currentWidget());
    }
};

// A list's details, or the viewer opened from them, left through the function panel's 返回首页:
// neither the top bar's back nor the viewer's 返回 of the screens opened afterwards leads to the
// lists any more.
TEST_F(HomeListVisitTest, AListDetailLeftThroughThePanelNoLongerSteersBack)
{
    for (const bool fromTheViewer : {false, true}) {
        SCOPED_TRACE(fromTheViewer ? "from the viewer" : "from the details");
        showHome();
        QTest::mouseClick(classicItem(QStringLiteral("查看清单")), Qt::LeftButton);
        ASSERT_TRUE(waitForScreen("QingDan"));
        pressFirstCard();
        ASSERT_TRUE(waitForScreen("QingDetail"));
        if (fromTheViewer) {
            pressFirstCard();
            ASSERT_TRUE(waitForViewer());
            leaveForHome("picLookMenu", false);
        } else {
            leaveForHome("headerMenuButton", false);
        }
        expectTheCatalogueLeadsHome();
    }
}

// The lists opened from a viewer, left another way than their own 返回 (返回首页, or signing out
// and in again): the screens opened afterwards lead neither to that viewer nor to the list the
// viewer came from.
TEST_F(HomeListVisitTest, ListsOpenedFromAViewerAndLeftAnotherWayNoLongerSteerBack)
{
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "signed out and in" : "返回首页");
        // A catalogue work's viewer, its lists, then away: the catalogue's 返回 leads Home.
        showHome();
        QTest::mouseClick(classicItem(QStringLiteral("推荐")), Qt::LeftButton);
        ASSERT_TRUE(waitForScreen("ArtWork"));
        openViewer();
        press("picLookGoToList");
        ASSERT_TRUE(waitForScreen("QingDan"));
        ASSERT_TRUE(commonDatas::instance().isQingdan());
        leaveForHome("headerMenuButton", signOut);
        expectNoListContext();
        expectTheCatalogueLeadsHome();

        // A list's work in the viewer, its lists, then away: a brand page item's viewer leads
        // back to the brand page.
        ASSERT_NO_FATAL_FAILURE(openAListsWork());
        press("picLookGoToList");
        ASSERT_TRUE(waitForScreen("QingDan"));
        leaveForHome("headerMenuButton", signOut);
        expectNoListContext();
        QTest::mouseClick(classicItem(QStringLiteral("品牌介绍")), Qt::LeftButton);
        ASSERT_TRUE(waitForScreen("AboutUs"));
        openViewer();
        press("picLookBack");
        ASSERT_TRUE(waitForScreen("AboutUs")) << "reached " << current().toStdString();
    }
}

// The function panel's own 查看清单 on the lists a viewer opened (a catalogue work's, or a list's
// work's): the lists it shows stand on their own, and their 返回 leads Home, past neither that
// viewer nor the list it came from. The lists' own 返回 still leads back to the viewer.
TEST_F(HomeListVisitTest, ThePanelsListsOverAViewersListsLeaveTheVisit)
{
    for (const bool fromAList : {false, true}) {
        SCOPED_TRACE(fromAList ? "a list's work" : "a catalogue work");
        showHome();
        if (fromAList) {
            ASSERT_NO_FATAL_FAILURE(openAListsWork());
        } else {
            QTest::mouseClick(classicItem(QStringLiteral("推荐")), Qt::LeftButton);
            ASSERT_TRUE(waitForScreen("ArtWork"));
            openViewer();
        }
        press("picLookGoToList");
        ASSERT_TRUE(waitForScreen("QingDan"));
        press("headerBackButton");
        ASSERT_TRUE(waitForViewer()) << "reached " << current().toStdString();
        EXPECT_EQ(navigator->currentWidget()->property("id").toString(), "1");

        press("picLookGoToList");
        ASSERT_TRUE(waitForScreen("QingDan"));
        const QPointer<QWidget> viewersLists = navigator->currentWidget();
        throughThePanel("headerMenuButton", QStringLiteral("查看清单"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !viewersLists && current() == QLatin1String("QingDan"); }));
        QTest::qWait(0); // the new lists' first turn, where a visit would begin
        expectNoListContext();
        press("headerBackButton");
        ASSERT_TRUE(waitForScreen("Home")) << "reached " << current().toStdString();
        home = qobject_cast<Home *>(navigator->currentWidget());
        expectNoListContext();
    }
}

TEST_F(HomeMenusTest, CentreWithAnUnreadableFileShowsNoMenu)
{
    for (const char *bad : {"not json", "[1,2]"}) {
        SCOPED_TRACE(bad);
        TestEnv::writeFile(shopInfo(), QByteArray(bad));
        commonDatas::instance().changeBannerType(QStringLiteral("1"));
        const qsizetype before = LogCapture::mirrorLinesWith(QStringLiteral("[ERROR][menu] read shopInfo.dat failed")).size();
        showHome();
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            return LogCapture::mirrorLinesWith(QStringLiteral("[ERROR][menu] read shopInfo.dat failed")).size() > before;
        }));
        EXPECT_EQ(centre()->bar(), nullptr);
    }
}

// The home row after a start-up whose home request did not bring the menus: the stored menu file
// (or its backup, when the file itself is damaged) fills it, and the salesperson stays on Home.
class HomeMenusAfterAFailedStart : public HomeMenusTest
{
protected:
    // The menus of the demo shop as a start-up with a working server shows them; then the state
    // of a new process, which knows no menu yet. The guards of a new process come only once no
    // run is left that could finish after them: an earlier Home's start-up still under way would
    // otherwise take the next Home's scripted answer, or its refresh lease, given back late, would
    // turn the next Home's refresh away.
    QStringList storedMenus()
    {
        EXPECT_TRUE(LeftoverWork::settle()) << "an earlier Home's start-up is still running";
        applyHome();
        // This Home only shows the file, and its start-up has been turned away before the guards
        // are forgotten, so that it cannot start one after that.
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs();
        const qsizetype skipped = linesWith(QStringLiteral("startup_init_skipped reason=throttle")).size();
        showHome();
        EXPECT_TRUE(TestEnv::waitUntil(
            [&] { return linesWith(QStringLiteral("startup_init_skipped reason=throttle")).size() > skipped; }));
        const QStringList shown = classicLabels();
        asInANewProcess();
        return shown;
    }
    void asInANewProcess()
    {
        commonDatas::instance().changeHomeMenu("", "", "", "", "", "", "", "", "", "", 0, 0, 0, 0, 0);
        AppGlobal::instance().setShopTypes(QList<ShopTypeEntry>());
        bus().emit(QStringLiteral("menuChange"), "menuChange");
        EXPECT_EQ(classicLabels(), QStringList{"查看清单"});
        HomeStartupGuards::resetForTests();
        HomeRefreshCoordinator::resetForTests();
    }
    // A new Home, until its start-up has read the stored menu.
    void startHomeUntilTheMenuIsRead()
    {
        LogCapture::clearMirror();
        showHome();
        ASSERT_TRUE(waitForLine(QStringLiteral("read local menu success"), 30000));
        QTest::qWait(0);
    }
};

TEST_F(HomeMenusAfterAFailedStart, ARefusedHomeRequestShowsTheStoredMenus)
{
    const QStringList stored = storedMenus();
    ASSERT_GT(stored.size(), 1);
    for (const char *action : {"index", "cate", "get_all_shop_types"})
        standin.script(QStringLiteral("index"), QString::fromLatin1(action)).reply({{"code", "0"}, {"msg", "服务器维护中"}});
    startHomeUntilTheMenuIsRead();
    EXPECT_EQ(classicLabels(), stored);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("home"));
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "yes");
}

// A home reply the menus cannot take (a number where the shop types' list belongs, an object
// where a menu name belongs), sent at every start: each start shows the stored menus, keeps the
// salesperson signed in and says why, and the menu file and its backup keep the last good menu.
TEST_F(HomeMenusAfterAFailedStart, AWrongTypedHomeReplyShowsTheStoredMenusAtEveryStart)
{
    const std::vector<std::pair<const char *, std::function<void(Json &)>>> replies = {
        {"type_error key=shop_type", [](Json &reply) { reply["shop_type"] = 5; }},
        {"type_error key=name1",
         [](Json &reply) {
             Json brand = *parseJson(fromStd(reply["basic"]["tar_name1"].get<std::string>()));
             brand["name"] = Json{{"x", "y"}};
             reply["basic"]["tar_name1"] = brand.dump();
         }},
    };
    for (const auto &[error, spoil] : replies) {
        SCOPED_TRACE(error);
        const QStringList stored = storedMenus();
        ASSERT_GT(stored.size(), 1);
        const QByteArray good = TestEnv::readFile(shopInfo());
        TestEnv::writeFile(shopInfo() + ".bak", good);
        Json reply = catalogue({}).homeReply(baseUrl());
        spoil(reply);
        standin.script(QStringLiteral("index"), QStringLiteral("index")).reply(reply);
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            if (start > 1) {
                ASSERT_TRUE(LeftoverWork::settle());
                asInANewProcess();
            }
            ASSERT_NO_FATAL_FAILURE(startHomeUntilTheMenuIsRead());
            ASSERT_EQ(navigator->currentRouteName(), QStringLiteral("home"));
            EXPECT_EQ(classicLabels(), stored);
            EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "yes");
            const QStringList warned = linesWith(QStringLiteral("[WARN][home] startup_request_failed stage=get_home_data"));
            ASSERT_EQ(warned.size(), 1);
            EXPECT_TRUE(warned[0].contains(QStringLiteral("error=HomeMenuApplyError:") + QString::fromLatin1(error))) << warned[0].toStdString();
            EXPECT_TRUE(linesWith(QStringLiteral("startup_fallback")).isEmpty());
            EXPECT_EQ(TestEnv::readFile(shopInfo()), good);
            EXPECT_EQ(TestEnv::readFile(shopInfo() + ".bak"), good);
        }
        standin.clearScripts();
    }
}

// A menu file that cannot be written (its temporary copy's place is taken by a folder): the
// menus the reply gave stay on screen, not the older ones of the file, and the warning names the
// write that failed.
TEST_F(HomeMenusAfterAFailedStart, AMenuFileThatCannotBeWrittenLeavesTheRepliesMenus)
{
    QStringList stored = storedMenus();
    ASSERT_TRUE(stored.contains(QStringLiteral("品牌介绍")));
    const QByteArray good = TestEnv::readFile(shopInfo());
    const auto renamed = [](DemoCatalogue &c) { c.mainMenus[0]["name"] = "品牌故事"; };
    standin.script(QStringLiteral("index"), QStringLiteral("index")).reply(catalogue(renamed).homeReply(baseUrl()));
    ASSERT_TRUE(QDir().mkpath(shopInfo() + QStringLiteral(".tmp/taken")));
    LogCapture::clearMirror();
    showHome();
    ASSERT_TRUE(waitForLine(QStringLiteral("startup_phase_completed"), 30000));
    QTest::qWait(0);

    stored.replace(stored.indexOf(QStringLiteral("品牌介绍")), QStringLiteral("品牌故事"));
    EXPECT_EQ(classicLabels(), stored);
    const QStringList warned = linesWith(QStringLiteral("[WARN][home] startup_request_failed stage=get_home_data"));
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned[0].contains(QStringLiteral("kind=write file=shopInfo.dat "))) << warned[0].toStdString();
    EXPECT_TRUE(linesWith(QStringLiteral("read local menu")).isEmpty());
    EXPECT_EQ(TestEnv::readFile(shopInfo()), good);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("home"));
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "yes");
}

// That failed write fails the refresh, as it does in the refresh of all data: the lease comes
// back as unsuccessful and names the write, so no throttle starts and the next start-up whose own
// gap has passed asks the server again at once, and then stores the menus.
TEST_F(HomeMenusAfterAFailedStart, ACatalogueFileThatCannotBeWrittenLeavesTheRefreshFreeForTheNextStart)
{
    const struct
    {
        const char *file;
        const char *action;
        const char *stored; // what the file holds once it can be written
    } cases[] = {{"shopInfo.dat", "index", "品牌故事"}, {"-5images.dat", "get_all_shop_types", "婚纱"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        HomeStartupGuards::resetForTests(); // the row before shortened the gap
        storedMenus();
        const QString path = QFileInfo(shopInfo()).dir().filePath(QString::fromLatin1(c.file));
        const auto renamed = [](DemoCatalogue &d) { d.mainMenus[0]["name"] = "品牌故事"; };
        standin.script(QStringLiteral("index"), QStringLiteral("index")).reply(catalogue(renamed).homeReply(baseUrl()));
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tmp/taken")));
        LogCapture::clearMirror();
        standin.clearRequests();
        showHome();
        ASSERT_TRUE(waitForLine(QStringLiteral("startup_budget_"), 30000));
        const QStringList released = linesWith(QStringLiteral("[home_refresh] release success=false"));
        ASSERT_EQ(released.size(), 1);
        EXPECT_TRUE(released[0].contains(QStringLiteral("hint=FileSystemException:"))) << released[0].toStdString();
        EXPECT_EQ(linesWith(QStringLiteral("kind=write file=") + QString::fromLatin1(c.file)).size(), 1);
        EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("home"));

        ASSERT_TRUE(QDir(path + QStringLiteral(".tmp")).removeRecursively());
        HomeStartupGuards::instance().minGapMs = 0;
        LogCapture::clearMirror();
        showHome();
        ASSERT_TRUE(waitForLine(QStringLiteral("startup_budget_"), 30000));
        EXPECT_TRUE(linesWith(QStringLiteral("tryAcquire declined")).isEmpty());
        EXPECT_TRUE(linesWith(QStringLiteral("remote_refresh_skipped")).isEmpty());
        EXPECT_EQ(requestCount(QString::fromLatin1(c.action)), 2);
        EXPECT_TRUE(TestEnv::readFile(path).contains(c.stored));
    }
}

TEST_F(HomeMenusAfterAFailedStart, ADamagedMenuFileGivesWayToItsBackupAndHomeStays)
{
    const QStringList stored = storedMenus();
    const QByteArray good = TestEnv::readFile(shopInfo());
    const QList<QByteArray> damaged = {
        R"({"name1":{"text":"品牌介绍"},"shop_type":5})", // an object for a text, a number for a list
        R"({"name_show1":"1","shop_type":[{"id":{"a":1}}]})",
        good.left(good.size() / 2),
    };
    for (const QByteArray &content : damaged) {
        SCOPED_TRACE(content.toStdString());
        storedMenus();
        TestEnv::writeFile(shopInfo() + ".bak", good);
        TestEnv::writeFile(shopInfo(), content);
        standin.script(QStringLiteral("index"), QStringLiteral("index")).status(500).once();
        startHomeUntilTheMenuIsRead();
        EXPECT_EQ(classicLabels(), stored);
        EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("home"));
        EXPECT_TRUE(linesWith(QStringLiteral("startup_fallback")).isEmpty());
        EXPECT_EQ(TestEnv::readFile(shopInfo()), good) << "the file is restored from its backup";
    }
}

} // namespace
