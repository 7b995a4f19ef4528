// The home screen's start-up driver against the stand-in: stages, guards, phase, the return to
// Login and the offline menu.
#include "commons/net/home_refresh_coordinator.h"
#include "commons/net/sign_in_session.h"
#include "demo_catalogue.h"
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "sync/home_catalogue_requests.h"
#include "features/home/home_startup_guards.h"
#include "features/home/home_startup_sequence.h"
#include "support/home_test_fixture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Fixture for the start-up sequence tests; the guards and the refresh coordinator are
// process-wide, so each test begins from a reset of both and a clock it controls.
class HomeStartupTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        HomeStartupGuards::resetForTests();
        HomeRefreshCoordinator::resetForTests();
        // The guards read time only through this lambda, so moving nowMs is all it takes to cross
        // a throttle gap; no real time has to pass.
        HomeStartupGuards::setClockForTests([this] { return nowMs; });
    }
    void TearDown() override
    {
        // Every screen newScreen made is disposed here, including one a test already disposed
        // itself, as the ClosedScreen fallback case does.
        for (auto &s : screens)
            s->dispose();
        HomeStartupGuards::resetForTests();
        // Drops the works limits a WorksCaps case installed, so the next test does not inherit its
        // page cap or time budget.
        HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(std::nullopt);
        HomeFixture::TearDown();
    }

    // A started sequence, as a new Home makes it; its route is current unless the test says not.
    std::shared_ptr<HomeStartupSequence> newScreen()
    {
        // Both route callbacks read routeCurrent, so one assignment in a test changes them
        // together; the middle callback counts each request to replace the route with Login.
        auto screen = HomeStartupSequence::create(
            DioClient(), {[this] { return routeCurrent; }, [this] { ++loginReplacements; }, [this] { return routeCurrent; }});
        // start() alone opens the startup phase: the timer test never calls safeStartupInit and
        // still sees that phase close by timeout.
        screen->start();
        screens.push_back(screen);
        return screen;
    }
    void runStartup(const std::shared_ptr<HomeStartupSequence> &screen) { TestEnv::run(screen->safeStartupInit()); }
    // The works warm-up can outlast safeStartupInit, so tests wait for a works_warmup_ line before
    // they check allworks requests or uploads.
    void waitForWorks() { ASSERT_TRUE(waitForLine(QStringLiteral("works_warmup_"))); }
    QString shopInfo() const { return shopDir() + QStringLiteral("/shopInfo.dat"); }
    // Keeps the requests under "index/" in the order sent and strips that six-character prefix, so
    // "index/cate" becomes "cate".
    QStringList indexActions() const
    {
        QStringList actions;
        for (const QString &route : requestRoutes())
            if (route.startsWith(QStringLiteral("index/")))
                actions << route.mid(6);
        return actions;
    }

    // Fake time in ms for the guards; tests move it forward, for example by 16000 to clear the gap
    // between two starts.
    qint64 nowMs = 100000;
    // nullopt stands for a route whose state is unknown: the timeout line logs it as
    // route_is_current=unknown, and the NoRouteYet case still returns to Login.
    std::optional<bool> routeCurrent = true;
    int loginReplacements = 0;
    // Holds every screen created until TearDown disposes it.
    std::vector<std::shared_ptr<HomeStartupSequence>> screens;
};

TEST_F(HomeStartupTest, AFirstStartRunsTheStagesInOrderAndClosesThePhase)
{
    auto screen = newScreen();
    runStartup(screen);
    waitForWorks();

    // The requests follow the stage order. allworks is sent twice, while the get_works end line
    // below still reports pages=1 with all the demo works.
    EXPECT_EQ(indexActions(), (QStringList{"index", "cate", "get_all_shop_types", "allworks", "allworks"}));
    EXPECT_FALSE(screen->isStartupPhaseOpen());
    // The phase closes exactly once, by the sequence finishing, and not by its timer.
    EXPECT_EQ(linesWith(QStringLiteral("startup_phase_completed reason=safe_startup_init_done elapsed_ms=")).size(), 1);
    EXPECT_TRUE(QFile::exists(shopDir() + QStringLiteral("/imagedatas")));
    EXPECT_GT(QFile(shopInfo()).size(), 0) << "the home data reply was applied to shopInfo.dat";
    EXPECT_TRUE(QFile::exists(shopDir() + QStringLiteral("/-5images.dat")));

    // Each stage is framed by its own lines, all carrying the run's request id.
    const QStringList starts = linesWith(QStringLiteral("startup_stage_start stage="));
    // One start line for each of the four stages: get_home_data, get_datas, get_works_type and
    // get_works.
    ASSERT_EQ(starts.size(), 4);
    // The run's id is the text after "startup_req_id=" in the first start line. For this first run
    // after the reset it must begin with startup_ and end with _1.
    const QString reqId = starts.first().section(QStringLiteral("startup_req_id="), 1);
    EXPECT_TRUE(reqId.startsWith(QStringLiteral("startup_")) && reqId.endsWith(QStringLiteral("_1"))) << reqId.toStdString();
    for (const char *stage : {"get_home_data", "get_datas", "get_works_type"})
        EXPECT_EQ(linesWith(QStringLiteral("startup_stage_end stage=%1 elapsed_ms=").arg(QLatin1String(stage))).size(), 1);
    // The whole get_works end line is compared once the text up to "[home] " and the varying
    // "elapsed_ms=N " field are stripped, so every fixed field and the run's id are checked. items
    // must equal the demo's work count.
    EXPECT_EQ(linesWith(QStringLiteral("startup_stage_end stage=get_works ")).first().section(QStringLiteral("[home] "), 1)
                  .remove(QRegularExpression(QStringLiteral("elapsed_ms=\\d+ "))),
              QStringLiteral("startup_stage_end stage=get_works pages=1 items=%1 fetch_complete=true has_network=true startup_req_id=")
                      .arg(DemoCatalogue::demo().works.size())
                  + reqId);
    EXPECT_EQ(linesWith(QStringLiteral("startup_budget_ok elapsed_ms=")).size(), 1);
    // A complete fetch is uploaded exactly once; the WorksCaps cases show that an incomplete fetch
    // uploads nothing.
    ASSERT_EQ(payloadsOf(QStringLiteral("uploadWorks")).size(), 1u);
    EXPECT_EQ(payloadsOf(QStringLiteral("uploadWorks")).front()["works"][0]["id"], "108"); // the demo's highest id
    // A successful start never falls back to Login.
    EXPECT_EQ(loginReplacements, 0);
}

// afterMs is how far the clock moves after the first success, and admitted tells whether the
// second screen starts. waitMs is the wait the skip line should report, 16000 - afterMs: 10000
// gives 6000 and 15999 gives 1.
struct ThrottleCase
{
    const char *name;
    qint64 afterMs;
    bool admitted;
    qint64 waitMs;
};

// Lets gtest print the case name in failures instead of a dump of the struct's bytes.
void PrintTo(const ThrottleCase &c, std::ostream *os) { *os << c.name; }

class StartupThrottle : public HomeStartupTest, public ::testing::WithParamInterface<ThrottleCase>
{
};

TEST_P(StartupThrottle, ANewHomeWithinSixteenSecondsSendsNothing)
{
    const ThrottleCase c = GetParam();
    runStartup(newScreen());
    waitForWorks();
    // Recorded after the first run's works finish, so any request the second screen sends would
    // raise the count checked at the end.
    const qsizetype requestsBefore = standin.requests().size();

    nowMs += c.afterMs;
    auto second = newScreen();
    runStartup(second);
    // Counts start lines over both runs: 2 when the second screen is admitted and 1 when it is
    // throttled.
    EXPECT_EQ(linesWith(QStringLiteral("startup_init_start")).size(), c.admitted ? 2 : 1);
    const QStringList skipped = linesWith(QStringLiteral("startup_init_skipped"));
    if (c.admitted) {
        EXPECT_TRUE(skipped.isEmpty());
        // Admitted by the screen's gap, then held back by the coordinator's own 15 s after success.
        EXPECT_EQ(linesWith(QStringLiteral("remote_refresh_skipped reason=coordinator")).size(), 1);
        // The phase closes although the coordinator sent nothing.
        EXPECT_FALSE(second->isStartupPhaseOpen());
    } else {
        ASSERT_EQ(skipped.size(), 1);
        // The skip line reports the remaining wait and the 16000 ms minimum gap, for example
        // wait_ms=6000 when 10000 ms have passed.
        EXPECT_TRUE(skipped.first().endsWith(
            QStringLiteral("startup_init_skipped reason=throttle wait_ms=%1 min_gap_ms=16000").arg(c.waitMs)));
        EXPECT_TRUE(second->isStartupPhaseOpen()) << "a skipped screen waits for its phase timer";
    }
    // Whether the screen gap or the coordinator stops it, the second screen adds no request.
    EXPECT_EQ(standin.requests().size(), requestsBefore);
}

// The boundary is inclusive: 16000 ms after the first success a start is admitted, but 15999 ms is
// refused with 1 ms still to wait.
INSTANTIATE_TEST_SUITE_P(Table, StartupThrottle,
                         ::testing::Values(ThrottleCase{"TenSecondsLater", 10000, false, 6000},
                                           ThrottleCase{"OneMillisecondShort", 15999, false, 1},
                                           ThrottleCase{"ExactlySixteenSeconds", 16000, true, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HomeStartupTest, OnlyOneStartupRunsAtATime)
{
    // index is delayed by 300 ms for one reply only, so the first run is still waiting on it when
    // the second screen starts.
    standin.script(QStringLiteral("index"), QStringLiteral("index")).delay(300).once();
    auto first = newScreen();
    // QCoro tasks start at once, so this call runs the first sequence as far as its delayed index
    // request before the second screen is tried.
    auto firstRun = first->safeStartupInit();
    runStartup(newScreen());
    EXPECT_EQ(linesWith(QStringLiteral("startup_init_skipped reason=in_flight")).size(), 1);
    TestEnv::run(std::move(firstRun));
    // The skipped second run added no index request of its own.
    EXPECT_EQ(requestCount(QStringLiteral("index")), 1);
}

TEST_F(HomeStartupTest, AfterAFirstSuccessAHomeBelowAnotherScreenDoesNotStart)
{
    runStartup(newScreen());
    waitForWorks();
    // 60 s clears both the 16 s screen gap and the coordinator's hold after success, leaving the
    // covered route as the only reason to skip.
    nowMs += 60000;
    routeCurrent = false;
    runStartup(newScreen());
    EXPECT_EQ(linesWith(QStringLiteral("startup_init_skipped reason=route_not_current after_first_success=true")).size(), 1);
    EXPECT_EQ(linesWith(QStringLiteral("startup_init_start")).size(), 1);
}

TEST_F(HomeStartupTest, CoordinatorRefusalSendsNothingButClosesThePhase)
{
    // The test holds the coordinator first, so the sequence's own acquire fails and no request
    // goes out.
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(true)); // the download center's refresh runs
    auto screen = newScreen();
    runStartup(screen);
    EXPECT_EQ(linesWith(QStringLiteral("remote_refresh_skipped reason=coordinator startup_req_id=startup_")).size(), 1);
    EXPECT_TRUE(indexActions().isEmpty());
    EXPECT_FALSE(screen->isStartupPhaseOpen());
    EXPECT_EQ(linesWith(QStringLiteral("startup_phase_completed reason=safe_startup_init_done")).size(), 1);
    // The local step still runs without a refresh: shopInfo.dat is there, with nothing written
    // into it.
    EXPECT_TRUE(QFile::exists(shopInfo()));
    EXPECT_EQ(QFile(shopInfo()).size(), 0) << "a missing shopInfo.dat is created empty";
    // Frees the slot the test took, with the same true flag it was acquired with.
    HomeRefreshCoordinator::release(std::nullopt, true);
}

TEST_F(HomeStartupTest, ThePhaseClosesByItsTimerWhenTheStartupWasSkipped)
{
    // A 60 ms phase limit lets the timer fire within the test; no startup is run, so only the
    // timer can close the phase.
    HomeStartupGuards::instance().phaseLimitMs = 60;
    routeCurrent = std::nullopt;
    auto screen = newScreen();
    ASSERT_TRUE(waitForLine(QStringLiteral("startup_phase_completed reason=timeout")));
    EXPECT_FALSE(screen->isStartupPhaseOpen());
    const QString line = linesWith(QStringLiteral("startup_phase_completed")).first();
    // With no stage ever run, the line reports the idle stage and wait_ms=-1, and the nullopt
    // route is logged as unknown.
    EXPECT_TRUE(line.contains(QStringLiteral("reason=timeout in_flight_stage=idle wait_ms=-1 phase_elapsed_ms=")));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" route_is_current=unknown")));

    // After the phase, a start-up failure is only logged.
    TestEnv::run(screen->fallbackToLoginOnStartupError(QStringLiteral("get_home_data"), QStringLiteral("E:x")));
    EXPECT_EQ(linesWith(QStringLiteral("[WARN][home] startup_fallback_ignored stage=get_home_data")).size(), 1);
    EXPECT_EQ(loginReplacements, 0);
}

// mounted false disposes the screen before the fallbacks. replacements is the expected Login
// count, and line is a log fragment that must appear exactly once.
struct FallbackCase
{
    const char *name;
    bool mounted;
    std::optional<bool> routeCurrent;
    int replacements;
    const char *line;
};

void PrintTo(const FallbackCase &c, std::ostream *os) { *os << c.name; }

class StartupFallback : public HomeStartupTest, public ::testing::WithParamInterface<FallbackCase>
{
};

// Two fallbacks in a row: only the first can return to Login, and its line names the create_dir
// stage. isLogin becomes "no" only when Login was shown, and the session token keeps the value the
// fixture gave it in every case.
TEST_P(StartupFallback, ReturnsToLoginOnceWhileThePhaseIsOpen)
{
    const FallbackCase c = GetParam();
    routeCurrent = c.routeCurrent;
    auto screen = newScreen();
    if (!c.mounted)
        screen->dispose();
    // The optional third argument is a stack, logged ahead of the error as "stack=#0 f |
    // error=E:one".
    TestEnv::run(screen->fallbackToLoginOnStartupError(QStringLiteral("create_dir"), QStringLiteral("E:one"), QStringLiteral("#0 f")));
    TestEnv::run(screen->fallbackToLoginOnStartupError(QStringLiteral("get_home_data"), QStringLiteral("E:two")));
    EXPECT_EQ(loginReplacements, c.replacements);
    EXPECT_EQ(linesWith(QString::fromUtf8(c.line)).size(), 1) << c.line;
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), c.replacements ? "no" : "yes");
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("session_token")), "sess-1");
}

// A current or unknown route returns to Login once; a covered route or a disposed screen only
// logs, with route_not_current or unmounted as the reason.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFallback,
    ::testing::Values(
        FallbackCase{"CurrentScreen", true, true, 1, "[ERROR][home] startup_fallback stage=create_dir stack=#0 f | error=E:one"},
        FallbackCase{"NoRouteYet", true, std::nullopt, 1, "startup_fallback stage=create_dir"},
        FallbackCase{"CoveredScreen", true, false, 0, "startup_fallback_ignored stage=create_dir reason=route_not_current"},
        FallbackCase{"ClosedScreen", false, true, 0, "startup_fallback_ignored stage=create_dir reason=unmounted"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HomeStartupTest, AHomeDataReplyThatCannotBeAppliedIsOnlyLogged)
{
    // A reply with code "1" but no data cannot be applied; once() limits the change to the first
    // index reply.
    standin.script(QStringLiteral("index"), QStringLiteral("index")).reply({{"code", "1"}, {"msg", "ok"}}).once();
    runStartup(newScreen());
    EXPECT_EQ(loginReplacements, 0);
    EXPECT_EQ(linesWith(QStringLiteral("startup_request_failed stage=get_home_data kind=payload elapsed_ms=")).size(), 1);
    EXPECT_TRUE(linesWith(QStringLiteral("startup_fallback")).isEmpty());
    // The other stages still run.
    EXPECT_EQ(indexActions().mid(0, 3), (QStringList{"index", "cate", "get_all_shop_types"}));
}

TEST_F(HomeStartupTest, AServerRefusalOfHomeDataIsOnlyLogged)
{
    // code "0" counts as a server refusal; the log records kind=server and the code.
    standin.script(QStringLiteral("index"), QStringLiteral("index")).reply({{"code", "0"}, {"msg", "停用"}}).once();
    auto screen = newScreen();
    runStartup(screen);
    EXPECT_EQ(linesWith(QStringLiteral("startup_request_failed stage=get_home_data kind=server code=0 elapsed_ms=")).size(), 1);
    EXPECT_EQ(loginReplacements, 0);
    EXPECT_FALSE(screen->isStartupPhaseOpen());
}

TEST_F(HomeStartupTest, FailedIndexOnAFirstStartWithAnEmptyMenuFileReturnsToLogin)
{
    // A 500 on a first start leaves shopInfo.dat empty, so the stored-menu read fails as well and
    // that read is what returns to Login, once.
    standin.script(QStringLiteral("index"), QStringLiteral("index")).status(500).once();
    runStartup(newScreen());
    // The read and its fallback come after runStartup returns, hence the wait for the line.
    EXPECT_TRUE(waitForLine(QStringLiteral("startup_fallback stage=read_local_menu")));
    EXPECT_EQ(linesWith(QStringLiteral("[ERROR][home] read local menu failed")).size(), 1);
    EXPECT_EQ(linesWith(QStringLiteral("startup_request_failed stage=get_home_data kind=transport reason=dio_client_failed")).size(), 1);
    EXPECT_EQ(loginReplacements, 1);
}

TEST_F(HomeStartupTest, FailedIndexRestoresTheStoredMenus)
{
    // A first start stores the shop's menus; a later failed home request brings them back.
    auto first = newScreen();
    runStartup(first);
    waitForWorks();
    const QByteArray stored = TestEnv::readFile(shopInfo());
    // Clears the menus and sets banner type 9 in memory, so only a read of the stored file can
    // bring the earlier values back.
    commonDatas::instance().changeHomeMenu("", "", "", "", "", "", "", "", "", "", 0, 0, 0, 0, 0);
    commonDatas::instance().changeBannerType(QStringLiteral("9"));
    const auto menuChangesBefore = payloadsOf(QStringLiteral("menuChange")).size();

    // A dioError for "index" is what starts the stored-menu read, as a failed home request would.
    bus().emit(QStringLiteral("dioError"), "index");
    ASSERT_TRUE(waitForLine(QStringLiteral("read local menu success")));
    EXPECT_EQ(commonDatas::instance().name(1), "品牌介绍");
    EXPECT_EQ(commonDatas::instance().name_show(3), 1);
    EXPECT_EQ(commonDatas::instance().homeMenu2(QStringLiteral("name_b")), "婚纱");
    EXPECT_EQ(commonDatas::instance().bannertype(), "0");
    // Restoring the menus sends exactly one menuChange notice.
    EXPECT_EQ(payloadsOf(QStringLiteral("menuChange")).size(), menuChangesBefore + 1);
    // The size logged is the QString length of the file decoded from UTF-8, so for the stored
    // multi-byte labels it counts characters rather than bytes.
    EXPECT_TRUE(linesWith(QStringLiteral("read local menu success")).first().contains(
        QStringLiteral("path=%1 size=%2 elapsed_ms=").arg(shopInfo()).arg(QString::fromUtf8(stored).size())));
    EXPECT_EQ(loginReplacements, 0);

    // Other modules' failures do not touch the menus.
    bus().emit(QStringLiteral("dioError"), "qingdan");
    TestEnv::waitUntil([] { return false; }, 50);
    EXPECT_EQ(linesWith(QStringLiteral("read local menu")).size(), 1);
}

// A sign-out while the stored menu is read: its menus would land after the sign-out cleared them,
// for the next account to see, so the read applies nothing.
TEST_F(HomeStartupTest, AStoredMenuReadWhoseSignInEndsMeanwhileAppliesNothing)
{
    auto screen = newScreen();
    runStartup(screen);
    waitForWorks();
    // Megabytes to decode keep the read under way while the sign-in ends.
    Json stored = parseJson(TestEnv::readFile(shopInfo())).value_or(Json());
    ASSERT_TRUE(stored.is_object());
    // Adds a 3 MiB string field to the stored JSON, so decoding it keeps the read going while the
    // sign-in ends.
    stored["padding"] = std::string(3 * 1024 * 1024, 'x');
    TestEnv::writeFile(shopInfo(), dumpJson(stored).toUtf8());
    // Empties the menus, so any that the read applied would show in name(1).
    commonDatas::instance().changeHomeMenu("", "", "", "", "", "", "", "", "", "", 0, 0, 0, 0, 0);
    const auto menuChangesBefore = payloadsOf(QStringLiteral("menuChange")).size();

    // The read starts at once and suspends; the sign-in ends before the test drives it to the end.
    QCoro::Task<> read = screen->readFileData();
    SignInSession::end(Json("logout"));
    TestEnv::run(std::move(read));

    // Nothing is applied and no menuChange is sent; only the dropped line is logged, with no "read
    // local menu" line of either kind.
    EXPECT_EQ(commonDatas::instance().name(1), "");
    EXPECT_EQ(payloadsOf(QStringLiteral("menuChange")).size(), menuChangesBefore);
    EXPECT_EQ(linesWith(QStringLiteral("[INFO][home] read_local_menu_dropped reason=signed_out")).size(), 1);
    EXPECT_TRUE(linesWith(QStringLiteral("read local menu")).isEmpty());
    EXPECT_EQ(loginReplacements, 0);
}

TEST_F(HomeStartupTest, AFailedIndexBeforeTheFolderStepIsSkipped)
{
    // No startup has run, so there is no shopInfo path yet and the read gives up with a warning
    // and no fallback.
    auto screen = newScreen();
    TestEnv::run(screen->readFileData());
    EXPECT_EQ(linesWith(QStringLiteral("[WARN][home] read_local_menu skipped reason=shopInfoPath_null")).size(), 1);
    EXPECT_EQ(loginReplacements, 0);
}

// limits holds the maximum pages, then the time budget in ms, as the PageCap line max_pages=3 and
// the TimeBudget line budget_ms=50 show. An empty capLine expects no cap line, and incomplete is a
// fragment of the works_fetch_incomplete warning.
struct WorksCapCase
{
    const char *name;
    HomeCatalogueRequests::WorksLimits limits;
    int worksDelayMs;
    bool failSecondPage;
    const char *capLine;
    const char *incomplete;
};

void PrintTo(const WorksCapCase &c, std::ostream *os) { *os << c.name; }

class WorksCaps : public HomeStartupTest, public ::testing::WithParamInterface<WorksCapCase>
{
};

TEST_P(WorksCaps, AnIncompleteFetchIsDropped)
{
    const WorksCapCase c = GetParam();
    HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(c.limits);
    serveWorks(500);
    if (c.failSecondPage) {
        // Two one-time scripts, used in order: a first page with items 1 and 2, then a 502, which
        // gives network_failed with items=2 pages=1 has_network=false.
        standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(worksPage({1, 2})).once();
        standin.script(QStringLiteral("index"), QStringLiteral("allworks")).status(502).once();
    }
    if (c.worksDelayMs)
        standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(worksPage({1, 2})).delay(c.worksDelayMs);
    runStartup(newScreen());
    waitForWorks();

    // No case uploads anything: each fetch stops short of its end.
    EXPECT_TRUE(payloadsOf(QStringLiteral("uploadWorks")).empty());
    if (*c.capLine)
        EXPECT_EQ(linesWith(QString::fromUtf8(c.capLine)).size(), 1) << c.capLine;
    const QStringList incomplete = linesWith(QStringLiteral("[WARN][home] works_fetch_incomplete "));
    ASSERT_EQ(incomplete.size(), 1);
    EXPECT_TRUE(incomplete.first().contains(QString::fromUtf8(c.incomplete))) << incomplete.first().toStdString();
    // The warm-up still reports done, once, after an incomplete fetch.
    EXPECT_EQ(linesWith(QStringLiteral("works_warmup_done")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorksCaps,
    ::testing::Values(
        WorksCapCase{"PageCap", {3, 45000}, 0, false, "get_works_page_cap_reached pages=3 max_pages=3 startup_req_id=",
                     "reason=page_cap items=150 pages=3 has_network=true"},
        WorksCapCase{"TimeBudget", {300, 50}, 120, false, "budget_ms=50 pages=1 startup_req_id=",
                     "reason=budget_timeout items=2 pages=1 has_network=true"},
        WorksCapCase{"TransportFailure", {300, 45000}, 0, true, "",
                     "reason=network_failed items=2 pages=1 has_network=false"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HomeStartupTest, ThePageCapStopsBeforeTheNextRequest)
{
    HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(HomeCatalogueRequests::WorksLimits{3, 45000});
    serveWorks(500);
    runStartup(newScreen());
    waitForWorks();
    // The cap stops the loop before a fourth request, not merely before its reply is used.
    EXPECT_EQ(requestCount(QStringLiteral("allworks")), 3);
}

TEST_F(HomeStartupTest, ASecondWorksFetchWaitsForTheFirst)
{
    // Setting the flag by hand makes a works fetch look under way, so the startup must skip its
    // own and send no allworks.
    HomeStartupGuards::instance().worksWarmupInFlight = true;
    runStartup(newScreen());
    EXPECT_EQ(linesWith(QStringLiteral("works_warmup_skipped reason=in_flight")).size(), 1);
    EXPECT_EQ(requestCount(QStringLiteral("allworks")), 0);
    // The fetch it stood for ends with the test.
    HomeStartupGuards::instance().worksWarmupInFlight = false;
}

TEST_F(HomeStartupTest, AStoredIndexVideoThatIsGoneFallsBackToTheCarousel)
{
    // The folder exists but index.mp4 does not, so the stored video url points at nothing.
    QDir().mkpath(shopDir() + QStringLiteral("/imagedatas/-6_1"));
    const QString video = shopDir() + QStringLiteral("/imagedatas/-6_1/index.mp4");
    SharedHelper::setString(QStringLiteral("index_video_url"), video);
    // The coordinator stays held through both runs, so the video check runs from local state
    // alone.
    HomeRefreshCoordinator::tryAcquire(true); // keep the server out of it
    runStartup(newScreen());
    // A missing file clears the stored url, and the home falls back to the carousel.
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("index_video_url")), "");
    EXPECT_FALSE(commonDatas::instance().isLocalIndexVideo());

    TestEnv::writeFile(video, QByteArray(1024, 'v'));
    SharedHelper::setString(QStringLiteral("index_video_url"), video);
    // 16000 ms is exactly the screen gap, so the second screen is admitted, and it now finds the 1
    // KiB file it can use.
    nowMs += 16000;
    runStartup(newScreen());
    EXPECT_TRUE(commonDatas::instance().isLocalIndexVideo());
    EXPECT_EQ(commonDatas::instance().indexVideoUrl(), video);
}

} // namespace
