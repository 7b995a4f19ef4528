// A sign-out and a sign-in to another shop soon after, through the real Login, Home and root
// state against a stand-in that serves two shops: the second shop's Home runs its own start-up and
// shows its own menus, and what the first shop's start-up still receives reaches neither the
// second shop's folder nor its sync.
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"
#include "demo_catalogue.h"
#include "features/home/home.h"
#include "features/home/home_menu.h"
#include "features/home/home_nav_item.h"
#include "features/home/home_startup_guards.h"
#include "features/signin/login.h"
#include "main/my_app_state.h"
#include "provider/app_global.h"
#include "support/home_test_fixture.h"
#include "support/test_env.h"
#include "support/toast_watch.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"
#include "widgets/sidebar_hover_text.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <map>

namespace {

// The stand-in's two demo shops: "10086" (account counter) and "20001" (account demo of the
// enterprise ID xingyu).
constexpr const char *kShopA = "10086";
constexpr const char *kShopB = "20001";

// A shop of its own: menus and shop types named after it, and for the first shop works of
// other ids (1 to 3, under "media/gen/") than the demo's.
DemoCatalogue shopCatalogue(const QString &shop)
{
    DemoCatalogue c = DemoCatalogue::demo();
    for (std::size_t i = 0; i < c.mainMenus.size(); ++i)
        c.mainMenus[i]["name"] = (shop + QStringLiteral("菜单%1").arg(i + 1)).toStdString();
    for (auto &type : c.shopTypes)
        type["name"] = (shop + QString::fromStdString(type["name"].get<std::string>())).toStdString();
    if (shop == QLatin1String("甲店"))
        c.generateWorks(3, 1);
    return c;
}

class SignInSwitchTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // Both stored login values are removed before initState, so nothing left by an earlier
        // test counts as a signed-in session and the app starts at the sign-in form.
        SharedHelper::removeValue(QStringLiteral("isLogin"));
        SharedHelper::removeValue(QStringLiteral("session_token"));
        serveTwoShops();
        // Every start-up of the test falls within 16 s of the one before.
        HomeStartupGuards::setClockForTests([] { return qint64(1000000); });
        // The state is initialised before the navigator is mounted, and the login route is then
        // pushed as the only route, so every round of a test starts from the same form.
        state.initState();
        navigator = mountNavigator(window);
        navigator->pushAndRemoveAll(QStringLiteral("login"), ScreenTargets::login().build());
    }
    void TearDown() override
    {
        // The session monitor is stopped here as well as after each sign-in in signIn.
        DioClient::stopSessionMonitor();
        // The global navigator pointer is cleared before the fixture's window, and the navigator
        // under it, go away.
        Navigator::setGlobal(nullptr);
        HomeFixture::TearDown();
    }

    void serveTwoShops()
    {
        // Both shops come from the same demo catalogue and differ only in name prefixes and works,
        // keyed by the shop id that the handlers read from each request.
        shops.emplace(kShopA, shopCatalogue(QStringLiteral("甲店")));
        shops.emplace(kShopB, shopCatalogue(QStringLiteral("乙店")));
        // Each shop's media and its works files are served at "/" plus their path, so any image of
        // either shop can be fetched; the works test then checks that none under "/media/gen/"
        // was.
        for (const auto &[id, shop] : shops) {
            shop.serveMedia(standin);
            for (const DemoCatalogue::MediaFile &file : shop.worksMedia)
                standin.serveFile(u'/' + file.path, file.bytes, file.contentType);
        }
        const auto byShop = [this](auto answer) {
            return [this, answer](const StandinRequest &request) {
                const auto shop = shops.find(request.field(QStringLiteral("shopid")).toStdString());
                if (shop == shops.end())
                    return StandinReply::json({{"code", "0"}, {"msg", "no such shop"}});
                return StandinReply::json(answer(shop->second, request));
            };
        };
        // The three actions served below (index, get_all_shop_types, allworks) all sit in group
        // "Localg", module "index", which is what shopsAsked later filters on.
        const QString group = QStringLiteral("Localg");
        const QString index = QStringLiteral("index");
        standin.setHandler(group, index, QStringLiteral("index"), byShop([this](const DemoCatalogue &c, const StandinRequest &) {
                               return c.homeReply(baseUrl());
                           }));
        standin.setHandler(group, index, QStringLiteral("get_all_shop_types"),
                           byShop([this](const DemoCatalogue &c, const StandinRequest &) { return c.shopTypesReply(baseUrl()); }));
        // Works are served in pages of 50 by the request's "page" field; a missing or non-numeric
        // field becomes page 0 through toInt.
        standin.setHandler(group, index, QStringLiteral("allworks"), byShop([this](const DemoCatalogue &c, const StandinRequest &r) {
                               return Json{{"code", "1"},
                                           {"works", c.worksPage(baseUrl(), r.field(QStringLiteral("page")).toInt(), 50)}};
                           }));
    }

    // Waits until the current widget is a Login with its form shown; on timeout the EXPECT fails
    // and the pointer returned may be null, which signIn's ASSERT then stops on.
    Login *loginForm() const
    {
        Login *login = nullptr;
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            login = qobject_cast<Login *>(navigator->currentWidget());
            return login && login->formShown();
        })) << "the sign-in form never showed";
        return login;
    }
    // The three fields are found by object name and filled, the button is clicked, and up to 15000
    // ms are allowed to reach the "home" route; the first shop signs in as "10086"/"counter", the
    // second as "xingyu"/"demo".
    void signIn(const char *keynumber, const char *username)
    {
        Login *login = loginForm();
        ASSERT_TRUE(login);
        for (const auto &[name, text] :
             {std::pair{"keynumberInput", keynumber}, {"usernameInput", username}, {"passwordInput", "demo-pass-88"}})
            login->findChild<QLineEdit *>(QString::fromLatin1(name))->setText(QString::fromLatin1(text));
        QTest::mouseClick(login->findChild<QWidget *>(QStringLiteral("loginButton")), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "home"; }, 15000));
        DioClient::stopSessionMonitor();
    }
    // fromThePanel picks the way out: the menu button and then the panel's "rightBarLogout", or
    // else the home bar's "homeBtnLogout"; either must end on the "login" route.
    void signOut(bool fromThePanel)
    {
        QWidget *home = navigator->currentWidget();
        // Each control is awaited until it exists and is visible, then clicked 2 px from its left
        // edge at half its height.
        const auto tap = [&](const char *name) {
            QWidget *control = nullptr;
            ASSERT_TRUE(TestEnv::waitUntil([&] {
                control = home->findChild<QWidget *>(QString::fromLatin1(name));
                return control && control->isVisible();
            })) << name;
            QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(2, control->height() / 2));
        };
        if (fromThePanel) {
            tap("homeMenuButton");
            tap("rightBarLogout");
        } else {
            tap("homeBtnLogout");
        }
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "login"; }));
    }

    // The shop ids of the requests of one index action, in order.
    QStringList shopsAsked(const QString &action) const
    {
        QStringList ids;
        for (const StandinRequest &request : standin.requestsFor(QStringLiteral("index"), action))
            ids << request.field(QStringLiteral("shopid"));
        return ids;
    }
    QStringList menuLabels() const
    {
        QStringList labels;
        // With no HomeMenu on the current screen the list comes back empty, which mentions treats
        // as naming no shop.
        if (auto *menu = navigator->currentWidget()->findChild<HomeMenu *>(QStringLiteral("HomeMenu")))
            for (HomeNavItem *item : menu->items())
                labels << item->name();
        return labels;
    }
    static QStringList shopTypeNames()
    {
        QStringList names;
        // A shop type without a name contributes an empty string, so the count still matches the
        // number of types.
        for (const ShopTypeEntry &type : AppGlobal::instance().shopTypes())
            names << type.name.value_or(QString());
        return names;
    }
    // A prefix test is enough because shopCatalogue starts every menu and shop-type name with the
    // shop's name, e.g. "乙店菜单1".
    static bool mentions(const QStringList &texts, const QString &shop)
    {
        return std::any_of(texts.begin(), texts.end(), [&](const QString &text) { return text.startsWith(shop); });
    }

    std::map<std::string, DemoCatalogue> shops;
    MyAppState state;
    QWidget window;
    QPointer<Navigator> navigator;
};

TEST_F(SignInSwitchTest, TheNextShopsHomeRunsItsOwnStartUpAndShowsOnlyItsOwnMenus)
{
    // The whole switch runs twice, once per sign-out control, and each round ends signed out at
    // the form again.
    for (const bool fromThePanel : {false, true}) {
        SCOPED_TRACE(fromThePanel ? "the panel's 退出" : "the home bar's 退出登录");
        // Clearing the record each round keeps shopsAsked to this round's requests, so the
        // expected lists below hold for both rounds.
        standin.clearRequests();
        // Completed works fetches are counted by "works_warmup_done" log lines against a baseline
        // taken before this round's first sign-in.
        const auto worksFetched = [] { return linesWith(QStringLiteral("works_warmup_done")).size(); };
        const qsizetype fetched = worksFetched();
        ASSERT_NO_FATAL_FAILURE(signIn("10086", "counter"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return mentions(menuLabels(), QStringLiteral("甲店")); }));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return worksFetched() == fetched + 1; }));
        ASSERT_NO_FATAL_FAILURE(signOut(fromThePanel));

        // Within 16 s of the first shop's start-up, with the second shop's home data held back.
        standin.script(QStringLiteral("index"), QStringLiteral("index")).hold().once();
        ASSERT_NO_FATAL_FAILURE(signIn("xingyu", "demo"));
        // One held request means the second shop's own index request went out, although the fixed
        // clock puts it within 16 s of the first shop's start-up.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.heldCount() == 1; }));
        // Exactly one index request per shop, first shop then second, shows the second start-up
        // was not throttled away.
        EXPECT_EQ(shopsAsked(QStringLiteral("index")), (QStringList{kShopA, kShopB}));
        // While the second shop's home data is held, the screen and the shop types already carry
        // nothing of the first shop.
        EXPECT_FALSE(mentions(menuLabels(), QStringLiteral("甲店"))) << menuLabels().join(u' ').toStdString();
        EXPECT_FALSE(mentions(shopTypeNames(), QStringLiteral("甲店")));

        // After release the menus and shop types are the second shop's only; its two types are the
        // demo's names with its prefix, and a second works fetch completes.
        standin.releaseHeld();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return mentions(menuLabels(), QStringLiteral("乙店")); }));
        EXPECT_FALSE(mentions(menuLabels(), QStringLiteral("甲店"))) << menuLabels().join(u' ').toStdString();
        EXPECT_EQ(shopTypeNames(), (QStringList{"乙店推荐", "乙店热门"}));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return worksFetched() == fetched + 2; })) << "the second shop's works fetch";

        // Between the Homes of one sign-in the gap still holds.
        const qsizetype skipped = linesWith(QStringLiteral("startup_init_skipped reason=throttle")).size();
        navigator->pushAndRemoveAll(QStringLiteral("home"), ScreenTargets::home().build());
        EXPECT_TRUE(TestEnv::waitUntil(
            [&] { return linesWith(QStringLiteral("startup_init_skipped reason=throttle")).size() > skipped; }));
        EXPECT_EQ(shopsAsked(QStringLiteral("index")).size(), 2);

        // Signing out lets the next round start again from the form.
        ASSERT_NO_FATAL_FAILURE(signOut(false));
    }
}

TEST_F(SignInSwitchTest, WorksOfTheFirstShopArrivingAfterTheSwitchAreDropped)
{
    // Holding the first shop's first works page keeps it in flight across the switch.
    ASSERT_NO_FATAL_FAILURE(signIn("10086", "counter"));
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).hold().once();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.heldCount() == 1; })) << "the first works page went out";
    // The first shop's folder is resolved while it is signed in, so it can be told apart from the
    // second shop's below.
    const QString shopDirA = TestEnv::run(resolveShopDataDirectory());
    ASSERT_NO_FATAL_FAILURE(signOut(false));

    ASSERT_NO_FATAL_FAILURE(signIn("xingyu", "demo"));
    const QString shopDirB = TestEnv::run(resolveShopDataDirectory());
    ASSERT_NE(shopDirA, shopDirB);
    // One uploadWorks payload within 15000 ms is the second shop's own works; the first shop's
    // page is still held at this point.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return payloadsOf(QStringLiteral("uploadWorks")).size() == 1; }, 15000))
        << "the second shop's own start-up fetched its works";
    EXPECT_EQ(shopsAsked(QStringLiteral("index")), (QStringList{kShopA, kShopB}));

    // The allworks count before release lets the check below see whether the late page set off any
    // further page request.
    const qsizetype worksRequests = shopsAsked(QStringLiteral("allworks")).size();
    standin.releaseHeld();
    // The late page must be logged as dropped because its sign-in has ended.
    ASSERT_TRUE(waitForLine(QStringLiteral("catalogue_reply_dropped kind=allworks reason=signed_out")));
    // The wait, up to 30000 ms, ends only once no start-up run is under way, the works sync is
    // idle and the second shop's "-6images.dat" exists, so the checks below see the final state.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        SyncEngine *sync = state.syncEngine();
        return HomeStartupGuards::runsUnderWay() == 0 && !sync->works().busy()
               && QFileInfo::exists(shopDirB + QStringLiteral("/-6images.dat"));
    }, 30000));

    EXPECT_EQ(shopsAsked(QStringLiteral("allworks")).size(), worksRequests) << "no further page of the first shop";
    ASSERT_EQ(payloadsOf(QStringLiteral("uploadWorks")).size(), 1u) << "nothing of the first shop reached the sync";
    // An unreadable file parses to a null Json, which fails the is_array check rather than the
    // loop.
    const Json stored = parseJson(TestEnv::readFile(shopDirB + QStringLiteral("/-6images.dat"))).value_or(Json());
    ASSERT_TRUE(stored.is_array());
    // The second shop keeps the demo's works, all with ids of 90 or more; ids 1 to 3 exist only in
    // the first shop.
    for (const Json &work : stored)
        EXPECT_GE(std::stoi(work.at("id").get<std::string>()), 90) << "a work of the first shop: " << work.dump();
    // No image folder of the first shop's works may exist under the second shop's "imagedatas".
    for (const char *work : {"1", "2", "3"})
        EXPECT_FALSE(QFileInfo::exists(shopDirB + QStringLiteral("/imagedatas/") + QLatin1String(work))) << work;
    for (const StandinRequest &request : standin.requests())
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/media/gen/"))) << request.path.toStdString();
}

// A request of the first shop fails once the second shop, new on this computer, has signed in and
// before its home data came (a server error, or the client's time-out): the second shop hears
// nothing of it, no toast and no "dioError", and reaches its Home with its own menus.
struct EndedSignInFailure
{
    const char *name;
    bool timeOut; // else the server answers 500
};

// Lets gtest print a parameter by its name.
void PrintTo(const EndedSignInFailure &c, std::ostream *os) { *os << c.name; }

class FirstShopsFailureAfterTheSwitch : public SignInSwitchTest, public ::testing::WithParamInterface<EndedSignInFailure>
{
};

TEST_P(FirstShopsFailureAfterTheSwitch, ReachesNoOneOfTheNextShop)
{
    // Long enough for the switch; the second shop's held home data is sent a second later than
    // the first shop's works page, so it is still held when that one has timed out.
    constexpr int kFailsAfterMs = 5000;
    // Timeout case: the client timeouts are shortened and the first shop's page is held so that
    // the client gives up; server case: the page is answered with 500 after the same 5000 ms.
    if (GetParam().timeOut) {
        DioClient::setTimeoutsForTests(kFailsAfterMs, 6000);
        standin.script(QStringLiteral("index"), QStringLiteral("allworks")).hold().once();
    } else {
        standin.script(QStringLiteral("index"), QStringLiteral("allworks")).status(500).delay(kFailsAfterMs).once();
    }
    ASSERT_NO_FATAL_FAILURE(signIn("10086", "counter"));
    // Waits until the first shop's one works page is on its way; the one-second pause below puts
    // the second shop's held home data one second behind it.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return shopsAsked(QStringLiteral("allworks")).size() == 1; }));
    QTest::qWait(1000);
    ASSERT_NO_FATAL_FAILURE(signOut(false));

    // The second shop's folder is derived as a sibling of the first shop's, named by its id
    // "20001".
    const QString shopDirB = QFileInfo(TestEnv::run(resolveShopDataDirectory())).absolutePath() + u'/' + QLatin1String(kShopB);
    ASSERT_FALSE(QFileInfo::exists(shopDirB)) << "the second shop is new on this computer";
    standin.script(QStringLiteral("index"), QStringLiteral("index")).hold().once();
    ASSERT_NO_FATAL_FAILURE(signIn("xingyu", "demo"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return shopsAsked(QStringLiteral("index")).size() == 2; }));
    // Only the first shop has asked for works so far, so the failure still to come belongs to it
    // alone.
    ASSERT_EQ(shopsAsked(QStringLiteral("allworks")), QStringList{kShopA}) << "the first shop's page is still on its way";
    // The toast watch starts after the switch, so only toasts the second shop could see are
    // counted.
    const ToastWatch toasts(&window);

    // Up to 15000 ms for the first shop's page to end in a logged failure of some kind.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !linesWith(QStringLiteral("api=index/allworks kind=")).isEmpty(); }, 15000));
    QTest::qWait(300); // what the failure would set off has had its turn
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("home"));
    // The second shop's home data is sent only after the failure, so its menus can only come from
    // its own start-up.
    standin.releaseHeld();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return mentions(menuLabels(), QStringLiteral("乙店")); }))
        << menuLabels().join(u' ').toStdString();

    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("home"));
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "yes");
    EXPECT_TRUE(toasts.newTexts().isEmpty()) << toasts.newTexts().join(u' ').toStdString();
    EXPECT_TRUE(payloadsOf(QStringLiteral("dioError")).empty());
    // None of the three log lines may appear, nor a "dioError" payload; only one dropped-failure
    // line, of this case's kind and with reason signed_out, is allowed.
    EXPECT_TRUE(linesWith(QStringLiteral("read local menu")).isEmpty());
    EXPECT_TRUE(linesWith(QStringLiteral("request_failed api=index/allworks")).isEmpty());
    EXPECT_EQ(linesWith(QStringLiteral("[INFO][network] request_failure_dropped api=index/allworks kind=")
                        + QLatin1String(GetParam().timeOut ? "timeout " : "server "))
                  .filter(QStringLiteral("reason=signed_out"))
                  .size(),
              1);
}

// The two cases are named ServerError and TimeOut in test names through the name generator.
INSTANTIATE_TEST_SUITE_P(Table, FirstShopsFailureAfterTheSwitch,
                         ::testing::Values(EndedSignInFailure{"ServerError", false}, EndedSignInFailure{"TimeOut", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
