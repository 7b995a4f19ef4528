// The refresh of all data against the stand-in: the five stages and their fields, the coordinator
// retries, the works caps, a reply of the wrong form, and the download center's pending flag,
// throttle and end of a refresh (durations shortened).
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/shared_helper.h"
#include "demo_catalogue.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/download_refresh_all.h"
#include "sync/home_catalogue_requests.h"
#include "sync/refresh_all_remote_chain.h"

#include <QWidget>
#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

class RefreshAllTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop-7"));
        DemoCatalogue::demo().install(standin);
        HomeRefreshCoordinator::resetForTests();
        HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(std::nullopt);
        RefreshAllRemoteChain::setDelaysForTests(50, 20);
        DownloadRefreshAll::setDurationsForTests(std::nullopt, std::nullopt);
        for (const char *name : {"allowUpload", "refreshAll", "uploadAboutMe", "uploadXinpin", "uploadTaocan", "uploadFilm",
                                 "startCatelogo", "uploadWorks", "menuChange"}) {
            const QString event = QString::fromLatin1(name);
            _listeners.emplace_back(event, bus().on(event, [this, event](const Json &) { events << event; }));
        }
        LogCapture::clearMirror();
    }
    void TearDown() override
    {
        for (const auto &[name, id] : _listeners)
            bus().off(name, id);
        RefreshAllRemoteChain::setDelaysForTests(std::nullopt, std::nullopt);
    }

    QStringList routes() const
    {
        QStringList names;
        for (const StandinRequest &request : standin.requests())
            if (!request.action.isEmpty())
                names << request.action;
        return names;
    }

    QStringList events;
    std::vector<std::pair<QString, EventBus::ListenerId>> _listeners;
};

} // namespace

TEST_F(RefreshAllTest, AdmittedChainSendsTheFiveStagesAndFeedsTheSync)
{
    RefreshAllRemoteChain chain{DioClient()};
    bool ended = false;
    QObject::connect(&chain, &RefreshAllRemoteChain::ended, [&] { ended = true; });
    chain._runRefreshAllRemoteChain();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ended; }, 30000));

    EXPECT_THAT(routes(), ElementsAre("index", "cate", "get_all_shop_types", "allworks", "allworks"));
    const auto cate = standin.requestsFor("index", "cate");
    ASSERT_EQ(cate.size(), 1);
    EXPECT_EQ(cate[0].field("shopid"), "shop-7");
    EXPECT_EQ(cate[0].field("isBaseUrl"), "false");
    const auto types = standin.requestsFor("index", "get_all_shop_types");
    EXPECT_EQ(types[0].field("listordertype"), "0");
    const auto pages = standin.requestsFor("index", "allworks");
    EXPECT_EQ(pages[1].field("page"), "2");
    EXPECT_EQ(pages[1].field("page_number"), "50");
    EXPECT_EQ(events.first(), "allowUpload");
    EXPECT_TRUE(events.contains("menuChange"));
    EXPECT_EQ(events.count("uploadWorks"), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_all remote chain started").size(), 1);
    // Released as a success: a forced request is admitted again.
    EXPECT_TRUE(HomeRefreshCoordinator::tryAcquire(true));
    HomeRefreshCoordinator::release(std::nullopt, true);
}

TEST_F(RefreshAllTest, HeldCoordinatorRetriesEightTimesThenOnlyReallowsTheSync)
{
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false));
    RefreshAllRemoteChain chain{DioClient()};
    bool ended = false;
    QObject::connect(&chain, &RefreshAllRemoteChain::ended, [&] { ended = true; });
    chain._runRefreshAllRemoteChain();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ended; }, 30000));
    QStringList attempts;
    for (const QString &line : LogCapture::mirrorLinesWith("refresh_all remote chain retry scheduled"))
        attempts << line.section("scheduled ", 1);
    EXPECT_THAT(attempts, ElementsAre("in_s=4 attempt=1", "in_s=4 attempt=2", "in_s=4 attempt=3", "in_s=4 attempt=4",
                                      "in_s=4 attempt=5", "in_s=4 attempt=6", "in_s=4 attempt=7", "in_s=4 attempt=8"));
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_all remote chain abandoned after max_retries=8").size(), 1);
    EXPECT_THAT(events, ElementsAre("allowUpload"));
    EXPECT_TRUE(routes().isEmpty());
    HomeRefreshCoordinator::release(std::nullopt, false);
}

TEST_F(RefreshAllTest, CappedWorksFetchIsIncompleteAndEmitsNothing)
{
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.generateWorks(60, 0);
    catalogue.installWorks(standin);
    HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(HomeCatalogueRequests::WorksLimits{1, std::nullopt});
    RefreshAllRemoteChain chain{DioClient()};
    bool ended = false;
    QObject::connect(&chain, &RefreshAllRemoteChain::ended, [&] { ended = true; });
    chain._runRefreshAllRemoteChain();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ended; }, 30000));
    EXPECT_EQ(events.count("uploadWorks"), 0);
    EXPECT_EQ(LogCapture::mirrorLinesWith("works_fetch_incomplete reason=page_cap items=50 has_network=true").size(), 1);
}

TEST_F(RefreshAllTest, ReplyOfTheWrongFormEndsTheChainReleasedAsUnsuccessful)
{
    standin.script("index", "allworks").reply({{"code", "1"}, {"works", "not a list"}});
    RefreshAllRemoteChain chain{DioClient()};
    bool ended = false;
    QObject::connect(&chain, &RefreshAllRemoteChain::ended, [&] { ended = true; });
    chain._runRefreshAllRemoteChain();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ended; }, 30000));
    EXPECT_EQ(LogCapture::mirrorLinesWith("release success=false").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("hint=TypeError:works is string").size(), 1);
    EXPECT_EQ(events.count("uploadWorks"), 0);
}

TEST_F(RefreshAllTest, DetachedChainOutlivesItsStarter)
{
    {
        QWidget screen;
        RefreshAllRemoteChain::startDetached(DioClient(&screen), 50);
    }
    EXPECT_TRUE(TestEnv::waitUntil([&] { return events.count("uploadWorks") == 1; }, 30000));
}

TEST_F(RefreshAllTest, DownloadCenterHalfAcceptsOneRefreshAtATime)
{
    DownloadRefreshAll::setDurationsForTests(1200, 60000);
    int accepted = 0;
    int reloads = 0;
    DownloadRefreshAll refresh(DioClient(), {.onAccepted = [&] { ++accepted; }, .requestInit = [&] { ++reloads; }});
    refresh._refreshAll();
    EXPECT_TRUE(refresh.isPending());
    refresh._refreshAll(); // pending: ignored without a line
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(events.count("refreshAll"), 1);

    // "worksSave" from the sync ends it once; a second one does nothing.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return events.count("uploadWorks") == 1; }, 30000));
    bus().emit("worksSave", Json("test"));
    bus().emit("worksSave", Json("test"));
    EXPECT_FALSE(refresh.isPending());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_all done_via worksSave").size(), 1);

    refresh._refreshAll(); // within 1.2 s of the last start
    EXPECT_EQ(accepted, 1);
    const QStringList skipped = LogCapture::mirrorLinesWith("refresh_all signal skipped reason=throttle wait_ms=");
    ASSERT_EQ(skipped.size(), 1);
    const int waitMs = skipped[0].section("wait_ms=", 1).toInt();
    EXPECT_GT(waitMs, 0);
    EXPECT_LE(waitMs, 1200);
}

TEST_F(RefreshAllTest, DownloadCenterHalfFallsBackWithoutWorksSave)
{
    DownloadRefreshAll::setDurationsForTests(0, 300);
    standin.script("index", "allworks").status(500);
    int reloads = 0;
    DownloadRefreshAll refresh(DioClient(), {.onAccepted = {}, .requestInit = [&] { ++reloads; }});
    refresh._refreshAll();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return reloads == 1; }, 30000));
    EXPECT_FALSE(refresh.isPending());
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_all auto_refresh_fallback_timeout").size(), 1);
    DownloadRefreshAll::setDurationsForTests(std::nullopt, std::nullopt);
}
