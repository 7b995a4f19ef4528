// The root state hands the catalogue events to the sync and stops it on "refreshAll" and "logout".
#include "commons/storage/data_files.h"
#include "commons/net/dio_client.h"
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "sync/home_image_sync.h"
#include "main/my_app_state.h"
#include "sync/sync_engine.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QFileInfo>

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
    const QString shopDir = TestEnv::run(resolveShopDataDirectory());

    bus().emit("uploadImage", banner("media/home/banner1.jpg", "one.jpg"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !state.syncEngine()->homeImages().busy(); }));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(shopDir + "/imagedatas/-5_1/one.jpg"));

    // While the flag is clear a payload stops at its first item and writes nothing.
    bus().emit("refreshAll", "settings");
    bus().emit("uploadImage", banner("media/home/banner2.jpg", "two.jpg"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return pages.size() == 2; }));
    EXPECT_TRUE(pages[1].empty());
    EXPECT_EQ(parseJson(TestEnv::readFile(shopDir + "/-5_1images.dat")).value_or(Json()).size(), 1u);

    // A logout drops what is held and forgets the failures of this shop.
    bus().emit("allowUpload");
    standin.scriptPath("/media/home/banner2.jpg").delay(300).once();
    bus().emit("uploadImage", banner("media/home/missing.jpg", "gone.jpg"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !state.syncEngine()->failures().isEmpty(); }, 10000));
    bus().emit("uploadImage", banner("media/home/banner2.jpg", "two.jpg"));
    bus().emit("uploadImage", banner("media/home/banner3.png", "three.png"));
    bus().emit("logout");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !state.syncEngine()->homeImages().busy(); }, 10000));
    EXPECT_FALSE(state.syncEngine()->homeImages().hasPending());
    EXPECT_TRUE(state.syncEngine()->failures().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(shopDir + "/imagedatas/-5_1/three.png"));
}

} // namespace
