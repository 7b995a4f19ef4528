// The root state hands the catalogue events to the sync and stops it on "refreshAll" and "logout";
// a refresh of all data switches it on again even when its screen has closed.
#include "commons/storage/data_files.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "commons/ui/screen_targets.h"
#include "demo_catalogue.h"
#include "features/downloads/down_load.h"
#include "features/downloads/download_center_action_button.h"
#include "sync/home_catalogue_requests.h"
#include "sync/home_image_sync.h"
#include "sync/refresh_all_remote_chain.h"
#include "sync/works_sync.h"
#include "main/my_app_state.h"
#include "sync/sync_engine.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

class MyAppStateSync : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString("keynumber", "8001");
        SharedHelper::setString("imagesize_desk", "0");
        homePages = bus().on("homePage", [this](const Json &payload) { pages.push_back(payload); });
    }
    // The listener's lambda captures this, so it is removed before the fixture goes away and later
    // emits cannot reach it.
    void TearDown() override { bus().off("homePage", homePages); }

    Json banner(const char *path, const char *name) const
    {
        return Json::array({Json{{"url", toStd(baseUrl() + path)}, {"name", name}}});
    }

    std::vector<Json> pages;
    EventBus::ListenerId homePages = 0;
};

TEST_F(MyAppStateSync, CatalogueEventsReachTheSyncUntilRefreshAllOrLogout)
{
    MyAppState state;
    state.initState();
    // Resolved after keynumber 8001 is stored, so this is the 8001 shop folder.
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());

    bus().emit("uploadImage", banner("media/home/banner1.jpg", "one.jpg"));
    // Once the home image sync is idle, exactly one homePage payload has been sent and the banner
    // has been stored under imagedatas/-5_1.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !state.syncEngine()->homeImages().busy(); }));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(shopDir + "/imagedatas/-5_1/one.jpg"));

    // While the flag is clear a payload stops at its first item and writes nothing.
    bus().emit("refreshAll", "settings");
    bus().emit("uploadImage", banner("media/home/banner2.jpg", "two.jpg"));
    // A second homePage event still arrives, but it is empty.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return pages.size() == 2; }));
    EXPECT_TRUE(pages[1].empty());
    // The list file still holds only the first banner.
    EXPECT_EQ(parseJson(TestEnv::readFile(shopDir + "/-5_1images.dat")).value_or(Json()).size(), 1u);

    // A logout drops what is held and forgets the failures of this shop.
    bus().emit("allowUpload");
    // banner2 is answered 300 ms late, once, so it is still in flight when logout arrives.
    standin.scriptPath("/media/home/banner2.jpg").delay(300).once();
    bus().emit("uploadImage", banner("media/home/missing.jpg", "gone.jpg"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !state.syncEngine()->failures().isEmpty(); }, 10000));
    bus().emit("uploadImage", banner("media/home/banner2.jpg", "two.jpg"));
    bus().emit("uploadImage", banner("media/home/banner3.png", "three.png"));
    // Arrives while banner2 is in flight and banner3 is queued; afterwards nothing is pending, the
    // failures are gone and three.png was never written.
    bus().emit("logout");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !state.syncEngine()->homeImages().busy(); }, 10000));
    EXPECT_FALSE(state.syncEngine()->homeImages().hasPending());
    EXPECT_TRUE(state.syncEngine()->failures().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(shopDir + "/imagedatas/-5_1/three.png"));
}

// Confirmed in the download center while the home start-up holds the coordinator, then left at
// once: the chain is given up without the screen, re-allows the sync, and the home start-up's
// works are written.
TEST_F(MyAppStateSync, LeavingTheDownloadCenterDuringARefreshLeavesTheSyncOn)
{
    MyAppState state;
    state.initState();
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.generateWorks(60, 0);
    catalogue.installWorks(standin);
    RefreshAllRemoteChain::setDelaysForTests(50, 20);
    // Held before the click, so the refresh-all chain cannot get the coordinator and keeps
    // retrying until it gives up.
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false)); // the home start-up's first stages

    QWidget window;
    window.resize(1440, 900);
    auto *navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    navigator->push(QStringLiteral("home"), new QLabel(QStringLiteral("home")));
    window.show();
    navigator->push(QStringLiteral("downLoad"), ScreenTargets::downLoad().build());
    QPointer<QWidget> screen = navigator->currentRoute()->widget();
    QTest::mouseClick(screen->findChild<DownloadCenterActionButton *>(QStringLiteral("DownloadRefreshAllButton")), Qt::LeftButton);
    ASSERT_EQ(navigator->currentRouteName(), QStringLiteral("refreshAllConfirm"));
    QTest::mouseClick(navigator->currentRoute()->widget()->findChild<QPushButton *>(QStringLiteral("refreshAllConfirm")),
                      Qt::LeftButton);
    // Confirming closes the confirm route and returns to the download center, which is then popped
    // at once.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == QStringLiteral("downLoad"); }));
    navigator->pop();
    // The QPointer turns null only when the screen widget is deleted, so the screen is gone while
    // the chain is still retrying.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return screen.isNull(); }));

    EXPECT_TRUE(TestEnv::waitUntil(
        [] { return !LogCapture::mirrorLinesWith("refresh_all remote chain abandoned after max_retries=8").isEmpty(); }));
    // Released only after the chain has given up, so the home works request below can proceed.
    HomeRefreshCoordinator::release(std::nullopt, true);
    HomeCatalogueRequests home(DioClient(), QStringLiteral("8001"));
    ASSERT_TRUE(TestEnv::run(home.getZuopin(HomeCatalogueRequests::homeStartupWorksLimits())).complete);
    const QString worksList = TestEnv::run(resolveShopDataDirectory()) + QStringLiteral("/-6images.dat");
    EXPECT_TRUE(TestEnv::waitUntil([&] { return parseJson(TestEnv::readFile(worksList)).value_or(Json()).size() == 60; }));
    // The works sync ending idle shows that the abandoned chain left the sync allowed; downloading
    // the 60 works can take up to 60 s.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return !state.syncEngine()->works().busy(); }, 60000));
}

} // namespace
