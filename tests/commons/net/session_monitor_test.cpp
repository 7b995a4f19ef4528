/*
 * Exercises the sign-in session checks that the client runs against the standin's
 * login/checksession endpoint, from the periodic monitor down to single probes. A probe's answer
 * either ends the session (logout reason "kicked", stored state reset, a route to the login page
 * with a notice) or keeps it alive, and each case is pinned by the exact log lines it writes.
 * Further tests cover how the token is masked and the quoted body is capped in logs, how a
 * suspension skips probes and kicks, and how answers arriving after a sign-out and a new sign-in
 * reach no one. The watchdog tests check which app and window signals start a probe.
 */
#include "dio_test_fixture.h"

#include "commons/net/session_watchdog.h"
#include "commons/net/sign_in_session.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/window_manager.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

namespace {

// Counts the checksession requests the standin has recorded, so each probe sent counts once; the
// int cast narrows the list size for comparisons.
int probes(const ShopStandin &standin) { return int(standin.requestsFor("login", "checksession").size()); }

} // namespace

TEST_F(DioTestFixture, SignedInAppProbesEveryTwoSecondsWithExactlyThreeFields)
{
    signIn();
    QElapsedTimer clock;
    clock.start();
    DioClient::startSessionMonitor();
    // With one probe at once and then one every 2 s, the third probe lands near 4 s, so 7000 ms
    // leaves room on a slow machine.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return probes(standin) >= 3; }, 7000));
    const qint64 elapsed = clock.elapsed();
    DioClient::stopSessionMonitor();

    // 3500 rather than 4000 lets the timer fire a little early; a monitor that probed too fast
    // would reach three probes well under this.
    EXPECT_GE(elapsed, 3500) << "one probe at once, then one every 2 s";
    for (const StandinRequest &request : standin.requestsFor("login", "checksession")) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.group, "Localg");
        EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
        // The field list is compared whole, so any extra or missing field fails, not only a wrong
        // value.
        EXPECT_EQ(request.fields, (StandinFields{{"shopid", "8001"}, {"username", "alice"}, {"session_token", kToken}}));
    }
    EXPECT_TRUE(hasLine("[INFO][auth] session_monitor_started interval_s=2"));
    EXPECT_TRUE(hasLine("[INFO][auth] session_probe http=200 raw={\"code\":1,\"msg\":\"ok\"} shopid=8001 user=alice"));
    EXPECT_TRUE(hasLine("[INFO][auth] session_monitor_stopped"));
    EXPECT_FALSE(DioClient::isSessionMonitorRunning());
    EXPECT_TRUE(logouts.isEmpty());
    // The token may appear in requests but never in any log line.
    EXPECT_FALSE(logLines().join('\n').contains(QString::fromLatin1(kToken)));
}

TEST_F(DioTestFixture, MissingUserValuesAreSentAsNohave)
{
    signIn();
    // The stored keynumber is what goes out as the shopid field; with both values gone, each is
    // sent as "nohave" while the token is still sent.
    SharedHelper::removeValue("keynumber");
    SharedHelper::removeValue("username");
    // A true result means the session was kept alive.
    EXPECT_TRUE(TestEnv::run(DioClient::probeSessionAndKick()));
    ASSERT_EQ(probes(standin), 1);
    EXPECT_EQ(standin.requestsFor("login", "checksession")[0].fields,
              (StandinFields{{"shopid", "nohave"}, {"username", "nohave"}, {"session_token", kToken}}));
}

// ---- answers that end the session ------------------------------------------------------------

struct KickCase
{
    const char *name;
    int status;
    const char *body;
    // The expected log text after the fixed prefix, so each case checks how code and msg were read
    // from the body.
    const char *kickedLine; // after "[WARN][auth] session_probe kicked "
    // Only a case that sets this expects the answer's msg to become the login notice.
    const char *notice;     // nullptr: the built-in notice
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const KickCase &c, std::ostream *os) { *os << c.name; }


class SessionKickTest : public DioTestFixture, public testing::WithParamInterface<KickCase>
{
};

// Every kicking answer must stop the monitor after one probe, log out once, clear isLogin and the
// token, keep the enterprise ID and navigate exactly once.
TEST_P(SessionKickTest, AnyOtherCodeEndsTheSessionOnce)
{
    const KickCase &c = GetParam();
    signIn();
    // status() is set after the body so a non-200 reply can still carry a kicking JSON body.
    standin.script("login", "checksession").replyRaw(c.body, "application/json").status(c.status);
    const QString notice = c.notice ? QString::fromUtf8(c.notice) : DioClient::kKickNotice;

    DioClient::startSessionMonitor();
    // Reaching the login route is the sign that the kick handling has finished, so the checks
    // below can run.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return currentRouteName() == "login"; }));

    EXPECT_FALSE(DioClient::isSessionMonitorRunning());
    EXPECT_EQ(probes(standin), 1);
    EXPECT_EQ(logouts, QStringList{"kicked"});
    EXPECT_EQ(SharedHelper::getString("isLogin"), "no");
    EXPECT_EQ(SharedHelper::getString("session_token"), "nohave");
    EXPECT_EQ(SharedHelper::getString("keynumber"), "8001") << "the enterprise ID stays for the next sign-in";
    EXPECT_EQ(routeCount(), 1);
    EXPECT_EQ(loginNotice(), notice);
    EXPECT_TRUE(hasLine(QStringLiteral("[WARN][auth] session_probe kicked ") + QString::fromUtf8(c.kickedLine)))
        << logLines().join('\n').toStdString();
    EXPECT_TRUE(hasLine("[WARN][auth] kicked_offline msg=" + notice));
    EXPECT_TRUE(hasLine("[INFO][auth] kicked_offline navigated attempt=0"));
}

// A string "2001" and a number 0 both kick, and a 404 with code 0 kicks too. Only DeviceRemoved
// shows its msg as the notice; the others expect kKickNotice. The doubled backslashes leave
// literal escape text in msg, which is logged as is, and a missing code is logged as null.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionKickTest,
    testing::Values(
        KickCase{"EndedElsewhere", 200, R"({"code":"2001","msg":"账号已在其它设备登录"})",
                 "code=2001 msg=账号已在其它设备登录", nullptr},
        KickCase{"DeviceRemoved", 200, R"({"code":0,"msg":"设备已被管理员移除"})", "code=0 msg=设备已被管理员移除",
                 "设备已被管理员移除"},
        KickCase{"NotFoundWithCodeZero", 404, R"({"code":0})", "code=0 msg=该设备已被移除登录权限，当前账号已自动退出。如需继续使用，请重新登录",
                 nullptr},
        KickCase{"UnconvertedEscape", 200, R"({"code":"3","msg":"\\u8bf7\\u91cd\\u65b0\\u767b\\u5f55"})",
                 R"(code=3 msg=\u8bf7\u91cd\u65b0\u767b\u5f55)", nullptr},
        KickCase{"NoCodeAndBlankMsg", 200, R"({"msg":"  "})", "code=null msg=  ", nullptr}),
    [](const testing::TestParamInfo<KickCase> &info) { return std::string(info.param.name); });

TEST_F(DioTestFixture, MissingTokenEndsTheSessionOnlyWhenAskedToKick)
{
    signIn();
    // A whitespace-only token counts as missing, so no request is made.
    SharedHelper::setString("session_token", "  ");

    // Passing false checks without kicking; the default argument, used below, does kick, yet both
    // calls report the session as not alive.
    EXPECT_FALSE(TestEnv::run(DioClient::probeSessionAndKick(false)));
    EXPECT_TRUE(hasLine("[WARN][auth] session_probe missing_token"));
    EXPECT_EQ(probes(standin), 0);
    EXPECT_TRUE(logouts.isEmpty());
    EXPECT_EQ(currentRouteName(), "home");

    EXPECT_FALSE(TestEnv::run(DioClient::probeSessionAndKick()));
    EXPECT_EQ(logouts, QStringList{"kicked"});
    EXPECT_EQ(loginNotice(), DioClient::kKickNotice);
}

TEST_F(DioTestFixture, SignedOutAppStopsTheMonitorWithoutAsking)
{
    signIn();
    // Marking the app signed out makes the monitor stop itself before sending any probe.
    SharedHelper::setString("isLogin", "no");
    DioClient::startSessionMonitor();
    // The wait's result is ignored here; the next line checks the same condition and fails if the
    // monitor is still running.
    TestEnv::waitUntil([] { return !DioClient::isSessionMonitorRunning(); }, 1000);

    EXPECT_FALSE(DioClient::isSessionMonitorRunning());
    EXPECT_EQ(probes(standin), 0);
    EXPECT_TRUE(logouts.isEmpty());
    // A signed-out app also reports false from a direct probe.
    EXPECT_FALSE(TestEnv::run(DioClient::probeSessionAndKick()));
}

// ---- answers that keep it alive ---------------------------------------------------------------

enum class ProbeFault { none, slow, closeConnection };

struct KeepAliveCase
{
    const char *name;
    int status;
    const char *body;
    ProbeFault fault;
    const char *line;
};

void PrintTo(const KeepAliveCase &c, std::ostream *os) { *os << c.name; }


class SessionKeepAliveTest : public DioTestFixture, public testing::WithParamInterface<KeepAliveCase>
{
};

TEST_P(SessionKeepAliveTest, TroubleWithoutAnAnswerKeepsTheSession)
{
    const KeepAliveCase &c = GetParam();
    signIn();
    // Short timeouts make the 3000 ms delayed reply below fail as a timeout within the test.
    DioClient::setTimeoutsForTests(300, 300);
    StandinScript &script = standin.script("login", "checksession");
    if (c.fault == ProbeFault::slow)
        script.delay(3000);
    else if (c.fault == ProbeFault::closeConnection)
        script.closeConnection();
    else
        script.replyRaw(c.body, "text/plain").status(c.status);

    // Every fault in this table leaves the probe returning true.
    EXPECT_TRUE(TestEnv::run(DioClient::probeSessionAndKick()));

    EXPECT_TRUE(hasLine(QString::fromUtf8(c.line))) << logLines().join('\n').toStdString();
    EXPECT_TRUE(logouts.isEmpty());
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes");
    EXPECT_EQ(SharedHelper::getString("session_token"), kToken);
    EXPECT_EQ(currentRouteName(), "home");
}

// A 503 keeps the session even with a code 0 body, unlike the 404 kick case, so a server error
// status is read as trouble, not an answer. The timeout and closed-connection lines give {*} where
// the error text varies. A body that is not a JSON object is a parse failure that also keeps the
// session.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionKeepAliveTest,
    testing::Values(
        KeepAliveCase{"ServiceUnavailable", 503, R"({"code":0})", ProbeFault::none,
                      "[WARN][auth] session_probe error=BadResponse:HTTP status 503 keep_alive"},
        KeepAliveCase{"TimedOut", 0, "", ProbeFault::slow, "[WARN][auth] session_probe error=TimeoutError:{*} keep_alive"},
        KeepAliveCase{"ClosedConnection", 0, "", ProbeFault::closeConnection,
                      "[WARN][auth] session_probe error=RemoteHostClosedError:{*} keep_alive"},
        KeepAliveCase{"PlainTextBody", 200, "ok", ProbeFault::none, "[WARN][auth] session_probe parse_failed keep_alive"},
        KeepAliveCase{"ListBody", 200, "[1]", ProbeFault::none, "[WARN][auth] session_probe parse_failed keep_alive"}),
    [](const testing::TestParamInfo<KeepAliveCase> &info) { return std::string(info.param.name); });

TEST_F(DioTestFixture, ProbeLineCapsTheQuotedBodyAndNeverCarriesTheToken)
{
    signIn();
    // The msg echoes the token and then 600 x's, so the body is long enough to be capped and
    // carries the token.
    const std::string longMsg = "echo " + std::string(kToken) + " " + std::string(600, 'x');
    standin.script("login", "checksession").reply({{"code", 1}, {"msg", longMsg}});

    EXPECT_TRUE(TestEnv::run(DioClient::probeSessionAndKick()));

    const QString line = lineMatching("[INFO][auth] session_probe http=200 raw={*} shopid=8001 user=alice");
    ASSERT_FALSE(line.isEmpty()) << logLines().join('\n').toStdString();
    // Takes the text between " raw=" and " shopid=", which is the quoted body as logged.
    const QString raw = line.section(" raw=", 1).section(" shopid=", 0, 0);
    // 303 means 300 kept characters plus the "..." checked below.
    EXPECT_EQ(raw.size(), 303);
    // The token is shown as *** inside the capped text, before the x's start.
    EXPECT_TRUE(raw.startsWith(R"({"code":1,"msg":"echo *** xxx)"));
    EXPECT_TRUE(raw.endsWith("..."));
    EXPECT_FALSE(logLines().join('\n').contains(QString::fromLatin1(kToken)));
}

// ---- suspension ------------------------------------------------------------------------------

TEST_F(DioTestFixture, SuspensionSkipsProbesAndIgnoresKicksUntilLifted)
{
    signIn();
    standin.script("login", "checksession").reply({{"code", "2001"}, {"msg", "设备已被移除"}});

    // While suspended a probe returns true without sending a request and only logs that it was
    // skipped.
    DioClient::suspendSessionKick(true);
    EXPECT_TRUE(hasLine("[INFO][auth] session_kick_suspended=true"));
    EXPECT_TRUE(TestEnv::run(DioClient::probeSessionAndKick()));
    EXPECT_TRUE(hasLine("[INFO][auth] session_probe skipped kick_suspended"));
    EXPECT_EQ(probes(standin), 0);

    // A normal request whose answer reports an ended session still returns that code, but the kick
    // is only logged as suppressed.
    standin.script("index", "cate").reply({{"code", "2001"}, {"msg", "设备已被移除"}});
    DioClient client(navigator);
    EXPECT_EQ(TestEnv::run(client.post("index", "cate")).code(), "2001");
    EXPECT_TRUE(hasLine("[WARN][auth] kicked_offline suppressed msg=设备已被移除"));
    EXPECT_TRUE(logouts.isEmpty());
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes");
    EXPECT_EQ(currentRouteName(), "home");

    // Once lifted, the same kicking answer is acted on: one probe, a logout and its msg as the
    // notice.
    DioClient::suspendSessionKick(false);
    EXPECT_TRUE(hasLine("[INFO][auth] session_kick_suspended=false"));
    EXPECT_FALSE(TestEnv::run(DioClient::probeSessionAndKick()));
    EXPECT_EQ(probes(standin), 1);
    EXPECT_EQ(logouts, QStringList{"kicked"});
    EXPECT_EQ(loginNotice(), "设备已被移除");
}

// A request or probe sent before a sign-out whose answer reports an ended session comes back
// after the next account signed in: it speaks of the old token and signs nobody out.
TEST_F(DioTestFixture, AnEndedSessionReportedToAnEarlierSignInLeavesTheNextOneSignedIn)
{
    signIn();
    // Held replies stay unanswered until releaseHeld; once() makes the script apply to a single
    // request.
    standin.script("index", "cate").reply({{"code", "2001"}, {"msg", "设备已被移除"}}).hold().once();
    standin.script("login", "checksession").reply({{"code", "2001"}, {"msg", "设备已被移除"}}).hold().once();
    DioClient client(navigator);
    auto both = [&client]() -> QCoro::Task<std::pair<PostResult, bool>> {
        auto post = client.post("index", "cate");
        auto probe = DioClient::probeSessionAndKick();
        PostResult reply = co_await std::move(post);
        const bool alive = co_await std::move(probe);
        co_return std::pair{std::move(reply), alive};
    };
    auto answers = both();
    // Waits until both the request and the probe have reached the standin before the sign-out.
    QTRY_COMPARE_WITH_TIMEOUT(standin.heldCount(), 2, 10000);

    // Ends the first session and starts the next one, so the held answers return to a different
    // sign-in.
    SignInSession::end(Json("logout"));
    SignInSession::begin();
    signIn();
    standin.releaseHeld();
    const auto [reply, alive] = TestEnv::run(std::move(answers));

    EXPECT_EQ(reply.code(), "2001");
    // The probe still reports the old session as ended, but nobody is signed out: the only logout
    // is the explicit one.
    EXPECT_FALSE(alive);
    EXPECT_EQ(logouts, QStringList{"logout"});
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes");
    EXPECT_EQ(currentRouteName(), "home");
    // One ignored line each for the request and the probe.
    EXPECT_EQ(logLines().filter("kicked_offline ignored reason=signed_out").size(), 2) << logLines().join('\n').toStdString();
    EXPECT_TRUE(logLines().filter("kicked_offline msg=").isEmpty());
}

// A request or probe sent before a sign-out that fails, or is refused, once the next account has
// signed in: that account hears nothing of it, neither "dioError" nor a toast nor a warning.
TEST_F(DioTestFixture, AFailureOfAnEarlierSignInsRequestOrProbeReachesNoOne)
{
    signIn();
    // Four kinds of failure: a 500 status, a JSON list where an object is expected, a business
    // code 0 with a message, and a 503 probe.
    standin.script("index", "cate").status(500).hold().once();
    standin.script("index", "allworks").replyRaw("[]", "application/json").hold().once();
    standin.script("index", "index").reply({{"code", "0"}, {"msg", "服务器维护中"}}).hold().once();
    standin.script("login", "checksession").status(503).hold().once();
    DioClient client(navigator);
    auto all = [&client]() -> QCoro::Task<std::pair<QList<PostResult>, bool>> {
        std::vector<QCoro::Task<PostResult>> posts;
        for (const char *action : {"cate", "allworks", "index"})
            posts.push_back(client.post("index", QString::fromLatin1(action)));
        auto probe = DioClient::probeSessionAndKick();
        QList<PostResult> replies;
        for (auto &post : posts)
            replies.append(co_await std::move(post));
        const bool alive = co_await std::move(probe);
        co_return std::pair{std::move(replies), alive};
    };
    auto answers = all();
    QTRY_COMPARE_WITH_TIMEOUT(standin.heldCount(), 4, 10000);

    SignInSession::end(Json("logout"));
    SignInSession::begin();
    signIn();
    standin.releaseHeld();
    const auto [replies, alive] = TestEnv::run(std::move(answers));

    EXPECT_TRUE(replies[0].isFailed());
    EXPECT_TRUE(replies[1].isFailed());
    EXPECT_EQ(replies[2].code(), "0");
    // The 503 probe counts as keeping the session, as in the keep-alive table.
    EXPECT_TRUE(alive);
    EXPECT_TRUE(dioErrors.isEmpty());
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(u' ').toStdString();
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes");
    EXPECT_TRUE(logLines().filter("[WARN]").isEmpty()) << logLines().join('\n').toStdString();
    // Each dropped failure is logged once at INFO with reason=signed_out, so no WARN line appears
    // at all.
    for (const char *line : {"[INFO][network] request_failure_dropped api=index/cate kind=server ",
                             "[INFO][network] request_failure_dropped api=index/allworks kind=parse ",
                             "[INFO][network] request_failure_dropped api=index/index kind=server biz_code=0 ",
                             "[INFO][auth] session_probe_failure_dropped error="})
        EXPECT_EQ(logLines().filter(QString::fromUtf8(line)).filter("reason=signed_out").size(), 1) << line;
}

TEST_F(DioTestFixture, WithoutANavigatorTheHandlingGivesUpButStaysSignedOut)
{
    signIn();
    // With the navigator gone, the kick can still log out and clear isLogin but cannot route to
    // the login page.
    delete navigator;
    TestEnv::run(DioClient::handleKickedOffline("设备已被移除"));

    EXPECT_TRUE(hasLine("[WARN][auth] kicked_offline navigator_null give_up"));
    EXPECT_EQ(logouts, QStringList{"kicked"});
    EXPECT_EQ(SharedHelper::getString("isLogin"), "no");
}

// ---- watchdog --------------------------------------------------------------------------------

TEST_F(DioTestFixture, WatchdogProbesOnResumeAndFocusWhileStarted)
{
    signIn();
    // Let the window's own activation pass first, so that only the signals sent below count.
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator));
    // The watchdog is a single shared instance, so the test stops it at the end.
    SessionWatchdog &watchdog = SessionWatchdog::instance();
    // Starting probes at once, so at least one request is seen before the suspension below.
    TestEnv::run(watchdog.start());
    EXPECT_GE(probes(standin), 1) << "starting probes at once";
    EXPECT_TRUE(watchdog.isStarted());

    // A suspended probe only logs, at once: what each trigger starts can be counted right away.
    DioClient::suspendSessionKick(true);
    const auto skipped = [this] { return logLines().filter("session_probe skipped kick_suspended").size(); };
    // A window focus signal starts one probe.
    Q_EMIT WindowManager::instance().focused();
    EXPECT_EQ(skipped(), 1);
    // The app becoming active starts another.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(skipped(), 2);
    // Going inactive starts none, and starting an already started watchdog adds no probe.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    TestEnv::run(watchdog.start());
    EXPECT_EQ(skipped(), 2) << "neither leaving the app nor a second start probes";

    // After stop, neither focus nor activation leads to a probe.
    TestEnv::run(watchdog.stop());
    Q_EMIT WindowManager::instance().focused();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(skipped(), 2) << "a stopped watchdog no longer probes";
    EXPECT_FALSE(watchdog.isStarted());
}
