#include "dio_test_fixture.h"

#include "commons/storage/shared_helper.h"
#include "support/json_fuzz.h"
#include "support/test_env.h"

#include <functional>

// Replies no real server sends: each is refused as a malformed one is (a failed result and the
// parse line), without bringing the program down.
TEST_F(DioTestFixture, HostileRepliesAreRefusedAsMalformed)
{
    struct Case
    {
        const char *what;
        QByteArray body;
        const char *line;
    };
    const Case cases[] = {
        {"100,000 levels of objects", "{\"code\":\"1\",\"data\":" + JsonFuzz::nested(100000, true) + "}",
         "[WARN][io] json_too_deep max_depth=256 bytes={*}"},
        {"100,000 levels of arrays", JsonFuzz::nested(100000), "[WARN][io] json_too_deep max_depth=256 bytes={*}"},
        {"beyond the size of any reply", "{\"code\":\"1\",\"msg\":\"" + QByteArray(33 * 1024 * 1024, 'x') + "\"}",
         "[WARN][network] reply_too_large bytes={ms} max=33554432"},
    };
    for (const Case &c : cases) {
        standin.clearScripts();
        standin.script("index", "cate").replyRaw(c.body, "application/json");
        const PostResult result = TestEnv::run(DioClient().post("index", "cate", {}, {.showErrorToast = false}));
        EXPECT_TRUE(result.isFailed()) << c.what;
        EXPECT_TRUE(hasLine(c.line)) << c.what;
        EXPECT_TRUE(hasLine("[WARN][network] request_failed api=index/cate kind=parse elapsed_ms={ms} trace_id=-")) << c.what;
    }

    // A large reply that is well formed is read whole, off the UI thread.
    Json works = Json::array();
    for (int i = 0; i < 4000; ++i)
        works.push_back({{"id", i}, {"name", "作品"}, {"cover", "https://x/y/" + std::to_string(i) + ".jpg"}});
    standin.clearScripts();
    standin.script("index", "cate").reply({{"code", "1"}, {"data", works}});
    const PostResult large = TestEnv::run(DioClient().post("index", "cate"));
    ASSERT_TRUE(large.isSuccess());
    EXPECT_GE(large.body().size(), 64 * 1024);
    EXPECT_EQ(large.json()->at("data").size(), 4000u);
}

// Mutated answers to the sign-in and to the session probe, as a proxy that changes the server's
// replies would deliver them: the client never crashes, a reply it accepts is a JSON object, and
// a probe that is not asked to end the session leaves it signed in.
TEST_F(DioTestFixture, MutatedSignInAndProbeRepliesAreReadSafely)
{
    signIn();
    const QList<QByteArray> signIns = JsonFuzz::mutations(
        {R"({"code":"1","msg":"登录成功","session_token":"tok-8f2c","user":{"shopid":"8001","username":"alice","shopname":"星屿"}})",
         R"({"code":"0","msg":"账号或密码错误"})"},
        600);
    const QList<QByteArray> probes = JsonFuzz::mutations({R"({"code":"1","msg":""})", R"({"code":"2001","msg":"其它设备登录"})"}, 600, 7);
    const QList<QByteArray> *replies = &signIns;
    qsizetype next = 0;
    const auto serve = [&](const StandinRequest &) { return StandinReply::raw(replies->at(next), "application/json"); };
    standin.setHandler("Localg", "login", "dologin", serve);
    standin.setHandler("Localg", "login", "checksession", serve);

    for (next = 0; next < signIns.size(); ++next) {
        const PostResult result =
            TestEnv::run(DioClient().post("login", "dologin", {}, {.handleKick = false, .showErrorToast = false}));
        if (!result.isFailed())
            EXPECT_TRUE(result.json() && result.json()->is_object()) << signIns.at(next).left(200).toStdString();
    }
    replies = &probes;
    for (next = 0; next < probes.size(); ++next)
        TestEnv::run(DioClient::probeSessionAndKick(false));
    EXPECT_TRUE(logouts.isEmpty());
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes");
    EXPECT_EQ(standin.requestsFor("login", "checksession").size(), probes.size());
}

// A reply beyond the size of any real one is cut off while it arrives, for the session probe and
// the update check alike: the request ends once 32 MiB are in, before the server has sent the
// rest, and what the reply says (an ended session, a newer version) is never taken.
TEST_F(DioTestFixture, AHugeReplyIsCutOffWhileItArrives)
{
    signIn();
    const QByteArray huge(48 * 1024 * 1024, 'x');
    struct Case
    {
        const char *what;
        const char *module;
        const char *action;
        QByteArray body;
        std::function<bool()> request; // true when the reply was refused
        const char *line;
    };
    const Case cases[] = {
        {"session probe", "login", "checksession", R"({"code":"2001","msg":")" + huge + R"("})",
         [] { return TestEnv::run(DioClient::probeSessionAndKick()); }, "[WARN][auth] session_probe parse_failed keep_alive"},
        {"update check", "version", "checkvostel",
         R"({"code":"1","data":{"version_mac":"99.1","url":"","message":")" + huge + R"("}})",
         [this] { return TestEnv::run(DioClient(navigator).postCheckUpdate("8001")).isFailed(); },
         "[WARN][network] request_failed api=check_update kind=parse elapsed_ms={ms} trace_id=-"},
    };
    qsizetype done = 0;
    for (const Case &c : cases) {
        standin.clearScripts();
        standin.script(c.module, c.action).replyRaw(c.body, "application/json").slowBody(20, 1024 * 1024);
        EXPECT_TRUE(c.request()) << c.what;

        const QStringList cuts = logLines().filter(QStringLiteral("[WARN][network] reply_too_large bytes="));
        ASSERT_EQ(cuts.size(), ++done) << c.what;
        EXPECT_TRUE(cuts.last().endsWith(QStringLiteral(" max=33554432"))) << cuts.last().toStdString();
        const qint64 received = cuts.last().section(QStringLiteral("bytes="), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
        EXPECT_GT(received, 32 * 1024 * 1024) << c.what;
        EXPECT_LT(received, 40 * 1024 * 1024) << c.what << ": cut off only after " << received << " bytes";
        // The server stops writing once the client has hung up.
        TestEnv::waitUntil([] { return false; }, 100);
        ASSERT_FALSE(standin.slowBodiesWritten().isEmpty());
        EXPECT_LT(standin.slowBodiesWritten().last(), c.body.size()) << c.what << ": the reply was read to its end";
        EXPECT_TRUE(hasLine(QString::fromUtf8(c.line))) << c.what;
    }
    EXPECT_TRUE(logouts.isEmpty());
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes");
}
