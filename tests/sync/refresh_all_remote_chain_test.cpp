// The refresh of all data against the stand-in: the five stages and their fields, the coordinator
// retries, a works fetch without the home start-up's caps and its guard against a server that
// repeats itself, a reply of the wrong form, and the download center's pending flag, throttle,
// end of a refresh and a chain that outlives the screen (durations shortened).
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/net/sign_in_session.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "demo_catalogue.h"
#include "provider/common_datas.h"
#include "support/damaged_data_file.h"
#include "support/log_capture.h"
#include "support/real_sync_downloads.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "sync/download_refresh_all.h"
#include "sync/home_catalogue_requests.h"
#include "sync/refresh_all_remote_chain.h"
#include "sync/sync_engine.h"
#include "sync/works_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QPointer>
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
        if (engine)
            TestEnv::waitUntil([&] { return !engine->works().busy(); }, 60000);
        for (const auto &[name, id] : _listeners)
            bus().off(name, id);
        engine.reset();
        RefreshAllRemoteChain::setDelaysForTests(std::nullopt, std::nullopt);
    }

    // The works part of the content sync, on the real download service, with the sync allowed.
    void startWorksSync()
    {
        engine = std::make_unique<SyncEngine>(realSyncDownloads(), [] { return true; });
        _listeners.emplace_back(QStringLiteral("uploadWorks"), bus().on(QStringLiteral("uploadWorks"), [this](const Json &payload) {
            engine->receive(QStringLiteral("uploadWorks"), payload);
        }));
    }
    QString worksListFile() const { return TestEnv::run(resolveShopDataDirectory()) + QStringLiteral("/-6images.dat"); }
    std::size_t worksWritten() const
    {
        return parseJson(TestEnv::readFile(worksListFile())).value_or(Json::array()).size();
    }

    bool runChain()
    {
        RefreshAllRemoteChain chain{DioClient()};
        bool ended = false;
        QObject::connect(&chain, &RefreshAllRemoteChain::ended, [&] { ended = true; });
        chain._runRefreshAllRemoteChain();
        return TestEnv::waitUntil([&] { return ended; }, 30000);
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
    std::unique_ptr<SyncEngine> engine;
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

// Every page comes slower than the home start-up's whole (shortened) budget: a refresh is held to
// no time or page cap, and the sync writes every work.
TEST_F(RefreshAllTest, SlowWorksPagingStillWritesTheWholeList)
{
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.generateWorks(110, 0);
    catalogue.installWorks(standin);
    HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(HomeCatalogueRequests::WorksLimits{.maxPages = 300, .budgetMs = 40});
    standin.script("index", "allworks").delay(80);
    startWorksSync();
    ASSERT_TRUE(runChain());
    EXPECT_EQ(standin.requestsFor("index", "allworks").size(), 4);
    EXPECT_EQ(events.count("uploadWorks"), 1);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return worksWritten() == 110; }, 30000));
    EXPECT_TRUE(LogCapture::mirrorLinesWith("works_fetch_incomplete").isEmpty());
}

// A server that answers every page number with the same works would be paged for ever.
TEST_F(RefreshAllTest, AServerRepeatingOnePageEndsTheFetchIncompleteAndWritesNothing)
{
    DemoCatalogue catalogue = DemoCatalogue::demo();
    catalogue.generateWorks(60, 0);
    catalogue.installWorks(standin);
    standin.script("index", "allworks").reply({{"code", "1"}, {"works", catalogue.worksPage(baseUrl(), 1, 50)}});
    startWorksSync();
    ASSERT_TRUE(runChain());
    EXPECT_EQ(standin.requestsFor("index", "allworks").size(), 2);
    EXPECT_EQ(events.count("uploadWorks"), 0);
    EXPECT_FALSE(QFileInfo::exists(worksListFile()));
    EXPECT_EQ(LogCapture::mirrorLinesWith("works_fetch_incomplete reason=no_new_works items=50 has_network=true").size(), 1);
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

// A home reply the menus cannot take is refused like a server refusal: the menu file stays as it
// was, and the rest of the catalogue is refreshed all the same.
TEST_F(RefreshAllTest, AWrongTypedHomeReplyKeepsTheMenuFileAndTheChainGoesOn)
{
    Json reply = DemoCatalogue::demo().homeReply(baseUrl());
    reply["shop_type"] = 5;
    standin.script("index", "index").reply(reply);
    const QString shopInfo = TestEnv::run(resolveShopDataDirectory()) + QStringLiteral("/shopInfo.dat");
    TestEnv::writeFile(shopInfo, R"({"name1":"品牌介绍"})");
    ASSERT_TRUE(runChain());
    EXPECT_THAT(routes(), ElementsAre("index", "cate", "get_all_shop_types", "allworks", "allworks"));
    EXPECT_EQ(TestEnv::readFile(shopInfo), R"({"name1":"品牌介绍"})");
    EXPECT_FALSE(events.contains("menuChange"));
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][download] refresh_all stage_refused stage=get_home_data "
                                          "error=HomeMenuApplyError:type_error key=shop_type").size(), 1);
    EXPECT_TRUE(LogCapture::mirrorLinesWith("release success=false").isEmpty());
}

// A menu file that cannot be written (its temporary copy's place is taken by a folder) fails the
// refresh: the menus the reply gave stay, the warning names the write, and the lease is given
// back as unsuccessful, so the home screen is not held off by the throttle.
TEST_F(RefreshAllTest, AMenuFileThatCannotBeWrittenFailsTheRefreshAndKeepsTheRepliesMenus)
{
    const QString shopInfo = TestEnv::run(resolveShopDataDirectory()) + QStringLiteral("/shopInfo.dat");
    TestEnv::writeFile(shopInfo, R"({"name1":"旧菜单"})");
    ASSERT_TRUE(QDir().mkpath(shopInfo + QStringLiteral(".tmp/taken")));
    ASSERT_TRUE(runChain());

    EXPECT_TRUE(events.contains("menuChange"));
    EXPECT_EQ(commonDatas::instance().name(1), "品牌介绍");
    EXPECT_EQ(TestEnv::readFile(shopInfo), R"({"name1":"旧菜单"})");
    EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][download] refresh_all stage_failed stage=get_home_data kind=write "
                                          "file=shopInfo.dat error=FileSystemException:").size(), 1);
    EXPECT_TRUE(LogCapture::mirrorLinesWith("stage_refused").isEmpty());
    const QStringList released = LogCapture::mirrorLinesWith("release success=false");
    ASSERT_EQ(released.size(), 1);
    EXPECT_TRUE(released[0].contains("hint=FileSystemException:shopInfo.dat")) << released[0].toStdString();
    EXPECT_TRUE(HomeRefreshCoordinator::tryAcquire(false)) << "a failed refresh starts no throttle";
}


// A shop-type reply that is not a category tree, or whose every type is refused, comes twice: the
// tree and its backup stay as the last good reply left them, each refusal is said in one line,
// and the refresh goes on to the works as with a good tree.
struct TreeReplyCase
{
    const char *name;
    std::function<Json(Json tree)> breakTree;
    const char *refusal;
};

void PrintTo(const TreeReplyCase &c, std::ostream *os) { *os << c.name; }

class MalformedTreeReply : public RefreshAllTest, public ::testing::WithParamInterface<TreeReplyCase>
{
};

TEST_P(MalformedTreeReply, KeepsTheTreeAndItsBackup)
{
    ASSERT_TRUE(runChain());
    ASSERT_TRUE(runChain());
    const QString tree = TestEnv::run(resolveShopDataDirectory()) + QStringLiteral("/-5images.dat");
    const QByteArray good = TestEnv::readFile(tree);
    const QByteArray goodBackup = TestEnv::readFile(tree + ".bak");
    ASSERT_EQ(good, dumpJson(DemoCatalogue::demo().categoryTree).toUtf8());
    ASSERT_EQ(goodBackup, good);

    Json reply = DemoCatalogue::demo().shopTypesReply(baseUrl());
    reply["data"] = GetParam().breakTree(reply["data"]);
    standin.script("index", "get_all_shop_types").reply(reply).times(2);
    LogCapture::clearMirror();
    events.clear();
    ASSERT_TRUE(runChain());
    ASSERT_TRUE(runChain());

    EXPECT_EQ(TestEnv::readFile(tree), good);
    EXPECT_EQ(TestEnv::readFile(tree + ".bak"), goodBackup);
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("[WARN][sync] payload_refused event=shop_type_tree reason=") + GetParam().refusal).size(), 2);
    EXPECT_EQ(events.count("uploadWorks"), 2);
    EXPECT_EQ(events.count("startCatelogo"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedTreeReply,
    ::testing::Values(
        TreeReplyCase{"ANumber", [](Json) { return Json(5); }, "not_a_list type=number"},
        TreeReplyCase{"TextsThatAreObjects", &DamagedDataFile::textsAsObjects, "every_record_refused records=4 refused=4"},
        TreeReplyCase{"IdsThatArePaths", &DamagedDataFile::idsAsPaths, "every_record_refused records=4 refused=4"},
        TreeReplyCase{"LevelTwoIdsThatArePaths",
                      [](Json tree) {
                          for (Json &type : tree) {
                              for (Json &category : type["child"])
                                  category["id"] = "../../x";
                          }
                          return tree;
                      },
                      "every_record_refused records=4 refused=4"},
        TreeReplyCase{"ChildrenThatAreNoList",
                      [](Json tree) {
                          for (Json &type : tree)
                              type["child"] = "x";
                          return tree;
                      },
                      "every_record_refused records=4 refused=4"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RefreshAllTest, DetachedChainOutlivesItsStarter)
{
    {
        QWidget screen;
        RefreshAllRemoteChain::startDetached(DioClient(&screen), 50);
    }
    EXPECT_TRUE(TestEnv::waitUntil([&] { return events.count("uploadWorks") == 1; }, 30000));
}

// The sync stays off from "refreshAll" until the chain re-allows it, so the chain must not die
// with the download center: closed while the home start-up holds the coordinator, it still gets
// admitted later. A second refresh accepted meanwhile takes the place of the first's chain.
TEST_F(RefreshAllTest, AcceptedRefreshRunsItsChainAfterTheScreenHasClosed)
{
    RefreshAllRemoteChain::setDelaysForTests(50, 200);
    DownloadRefreshAll::setDurationsForTests(0, 60000);
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false)); // the home start-up's first stages
    auto *screen = new QWidget;
    auto *refresh = new DownloadRefreshAll(DioClient(screen), {}, screen);
    refresh->_refreshAll();
    QPointer<RefreshAllRemoteChain> first = refresh->chain();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return first && first->retryAttempts() >= 1; }));

    bus().emit("worksSave", Json("test")); // the home start-up's works ended that refresh
    refresh->_refreshAll();
    EXPECT_TRUE(first.isNull());
    QPointer<RefreshAllRemoteChain> second = refresh->chain();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return second && second->retryAttempts() >= 1; }));
    delete screen;
    ASSERT_TRUE(TestEnv::waitUntil([&] { return second && second->retryAttempts() >= 2; }));

    HomeRefreshCoordinator::release(std::nullopt, true);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return second.isNull(); }, 30000));
    EXPECT_EQ(events.count("allowUpload"), 1);
    EXPECT_EQ(events.count("uploadWorks"), 1);
    EXPECT_EQ(standin.requestsFor("index", "index").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_all remote chain abandoned").size(), 0);
}

// A sign-out while the chain still waits ends it: no requests, and the sync stays off until the
// next sign-in re-allows it.
TEST_F(RefreshAllTest, SignOutDropsAWaitingChain)
{
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false));
    QPointer<RefreshAllRemoteChain> chain = RefreshAllRemoteChain::startDetached(DioClient(), 50);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return chain && chain->retryAttempts() >= 1; }));
    bus().emit("logout");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return chain.isNull(); }));
    HomeRefreshCoordinator::release(std::nullopt, true);
    EXPECT_EQ(LogCapture::mirrorLinesWith("refresh_all remote chain dropped reason=logout").size(), 1);
    EXPECT_EQ(events.count("allowUpload"), 0);
    EXPECT_TRUE(routes().isEmpty());
}

// A sign-out while a stage's reply is on its way: whatever the reply carries is dropped, no later
// stage sends anything, and the next sign-in's home start-up is neither held off nor throttled.
TEST_F(RefreshAllTest, AReplyArrivingAfterASignOutIsDropped)
{
    struct Case
    {
        const char *action;
        QStringList eventsAfter; // events the reply would have led to
    };
    const Case cases[] = {
        {"index", {"menuChange"}},
        {"cate", {"uploadAboutMe", "uploadXinpin", "uploadTaocan", "uploadFilm"}},
        {"get_all_shop_types", {"startCatelogo"}},
        {"allworks", {"uploadWorks"}},
    };
    const QString treeFile = TestEnv::run(resolveShopDataDirectory()) + QStringLiteral("/-5images.dat");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        HomeRefreshCoordinator::resetForTests();
        standin.clearRequests();
        standin.clearScripts();
        QFile::remove(treeFile);
        events.clear();
        standin.script("index", c.action).hold().once();
        QPointer<RefreshAllRemoteChain> chain = RefreshAllRemoteChain::startDetached(DioClient(), 0);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.heldCount() == 1; }));
        const QStringList sent = routes();
        events.clear();

        SignInSession::end(Json("1"));
        EXPECT_TRUE(HomeRefreshCoordinator::tryAcquire(false)) << "the next sign-in's start-up is admitted";
        standin.releaseHeld();
        ASSERT_TRUE(TestEnv::waitUntil([&] { return chain.isNull(); }, 30000));

        EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("catalogue_reply_dropped kind=%1 reason=signed_out").arg(c.action)).size(), 1);
        EXPECT_EQ(routes(), sent) << "nothing sent after the sign-out";
        for (const QString &event : c.eventsAfter)
            EXPECT_FALSE(events.contains(event)) << event.toStdString();
        EXPECT_FALSE(QFileInfo::exists(treeFile) && c.action == QLatin1String("get_all_shop_types"));
        // The chain's end gave back nothing of the next sign-in's: its lease still holds.
        EXPECT_FALSE(HomeRefreshCoordinator::tryAcquire(true));
        HomeRefreshCoordinator::release(std::nullopt, true);
        LogCapture::clearMirror();
    }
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
