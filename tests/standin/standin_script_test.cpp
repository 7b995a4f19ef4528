#include "standin_client.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QTemporaryDir>

namespace {

// Parses without throwing (the third argument is false) and reports whether the result was
// discarded; the broken-body case uses it to require a body that is not JSON.
bool isJson(const QByteArray &body)
{
    return !nlohmann::ordered_json::parse(body.toStdString(), nullptr, false).is_discarded();
}

} // namespace

class StandinScriptTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        // Every test here starts from a route answering {"code":1,"msg":"alive"} with status 200,
        // so each script's effect shows as a difference from that answer.
        standin.setHandler("Localg", "login", "checksession", [](const StandinRequest &) {
            return StandinReply::json({{"code", 1}, {"msg", "alive"}});
        });
    }

    // Posts shopid=1 to checksession and waits for the answer; the delay test shows that a
    // positive timeoutMs makes the client cancel a request that is slower than that.
    ClientAnswer probe(int timeoutMs = 0)
    {
        return TestEnv::run(client.postForm(standin.entryUrl("login", "checksession"), "shopid=1", timeoutMs));
    }

    StandinClient client;
};

TEST_F(StandinScriptTest, ScriptedReplyAppliesAsOftenAsToldThenTheRouteAnswers)
{
    // Two scripts are queued on one route and used in order: request 1 gets the replaced body,
    // requests 2 and 3 get status 500, and request 4 is unscripted and answers normally.
    standin.script("login", "checksession").reply({{"code", "2001"}, {"msg", "其它设备登录"}}).once();
    standin.script("login", "checksession").status(500).times(2);

    EXPECT_EQ(probe().body, R"({"code":"2001","msg":"其它设备登录"})");
    const ClientAnswer failed = probe();
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"code":1,"msg":"alive"})"); // the route's body under the scripted status
    EXPECT_EQ(probe().status, 500);
    const ClientAnswer normal = probe();
    EXPECT_EQ(normal.status, 200);
    EXPECT_EQ(normal.body, R"({"code":1,"msg":"alive"})");
    // All four requests are logged, scripted ones included.
    EXPECT_EQ(standin.requestsFor("login", "checksession").size(), 4);
}

TEST_F(StandinScriptTest, EachFaultReachesTheClientAsStated)
{
    // One row of the fault table: how to script the route, then the status, Qt network error and
    // body check the client must see.
    struct Case
    {
        const char *name;
        std::function<void(StandinScript &)> script;
        int status;
        QNetworkReply::NetworkError error;
        std::function<bool(const QByteArray &)> bodyIsRight;
    };
    // Accepts any body, for faults where the connection ends mid-answer and what arrived is not
    // fixed.
    const auto any = [](const QByteArray &) { return true; };
    const Case cases[] = {
        {"status 404 with a JSON body", [](StandinScript &s) { s.status(404).reply({{"code", 0}}); }, 404,
         QNetworkReply::ContentNotFoundError, [](const QByteArray &b) { return b == R"({"code":0})"; }},
        {"status 204", [](StandinScript &s) { s.status(204); }, 204, QNetworkReply::NoError,
         [](const QByteArray &b) { return b.isEmpty(); }},
        {"broken body", [](StandinScript &s) { s.brokenBody(); }, 200, QNetworkReply::NoError,
         [](const QByteArray &b) { return !b.isEmpty() && !isJson(b); }},
        {"empty body", [](StandinScript &s) { s.emptyBody(); }, 200, QNetworkReply::NoError,
         [](const QByteArray &b) { return b.isEmpty(); }},
        {"raw body", [](StandinScript &s) { s.replyRaw("ok"); }, 200, QNetworkReply::NoError,
         [](const QByteArray &b) { return b == "ok"; }},
        {"truncated body", [](StandinScript &s) { s.truncatedBody(); }, 200, QNetworkReply::RemoteHostClosedError, any},
        {"closed connection", [](StandinScript &s) { s.closeConnection(); }, 0, QNetworkReply::RemoteHostClosedError,
         any},
    };
    // SCOPED_TRACE tags each failure with its case name, and clearScripts ensures that each case
    // meets only its own script.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.clearScripts();
        c.script(standin.script("login", "checksession"));
        const ClientAnswer answer = probe();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_TRUE(c.bodyIsRight(answer.body)) << answer.body.toStdString();
    }
}

TEST_F(StandinScriptTest, DelayOutlastsTheClientTimeoutButIsLoggedAtOnce)
{
    // The 5000 ms delay outlasts the 300 ms client timeout, so the client cancels well before 5000
    // ms; the log already holds the request, so it is logged on arrival, not on reply.
    standin.script("login", "checksession").delay(5000).once();
    const ClientAnswer late = probe(300);
    EXPECT_EQ(late.error, QNetworkReply::OperationCanceledError);
    EXPECT_LT(late.elapsedMs, 5000);
    EXPECT_EQ(standin.requests().size(), 1);

    // Without a client timeout, a 300 ms delay still ends in a 200, and it takes at least that
    // long.
    standin.script("login", "checksession").delay(300).once();
    const ClientAnswer slow = probe();
    EXPECT_EQ(slow.status, 200);
    EXPECT_GE(slow.elapsedMs, 300);
}

TEST_F(StandinScriptTest, FilesAnswerWhateverResizeQueryFollowsAndFaultByPathPrefix)
{
    // 15 bytes repeated 100 times gives 1500 bytes, enough for the slowed body below to come in
    // many pieces.
    const QByteArray image = QByteArray("\xff\xd8\xff\xe0 jpeg bytes", 15).repeated(100);
    standin.serveFile("works/cover.jpg", image);
    QTemporaryDir dir;
    TestEnv::writeFile(dir.filePath("clip.mp4"), "video bytes");
    // Maps a URL path to a file on disk; the file lives in the temporary folder, which is removed
    // when the test ends.
    standin.serveLocalFile("/films/clip.mp4", dir.filePath("clip.mp4"));

    // A resize query after the file path does not change the answer: the same bytes come back as
    // image/jpeg, and the query is logged exactly as sent.
    const ClientAnswer resized =
        TestEnv::run(client.get(standin.fileUrl("works/cover.jpg") + "?x-oss-process=image/resize,m_lfit,limit_1,w_1000"));
    EXPECT_EQ(resized.status, 200);
    EXPECT_EQ(resized.contentType, "image/jpeg");
    EXPECT_EQ(resized.body, image);
    EXPECT_EQ(TestEnv::run(client.get(standin.fileUrl("films/clip.mp4"))).body, "video bytes");
    ASSERT_FALSE(standin.requests().isEmpty());
    EXPECT_EQ(standin.requests().first().path, "/works/cover.jpg");
    EXPECT_EQ(standin.requests().first().query, "x-oss-process=image/resize,m_lfit,limit_1,w_1000");

    // A path script matches by prefix, so any file under /works/ is affected; the whole image must
    // still arrive, and it must take at least 100 ms.
    standin.scriptPath("/works/").slowBody(20, 256).once();
    const ClientAnswer slow = TestEnv::run(client.get(standin.fileUrl("works/cover.jpg")));
    EXPECT_EQ(slow.body, image);
    EXPECT_GE(slow.elapsedMs, 100);

    standin.scriptPath("/works/").status(404).once();
    EXPECT_EQ(TestEnv::run(client.get(standin.fileUrl("works/cover.jpg"))).status, 404);
    // This script has no count; the request at the end goes to /films/, outside the prefix, and is
    // still answered with 200.
    standin.scriptPath("/works/").closeConnection();
    EXPECT_EQ(TestEnv::run(client.get(standin.fileUrl("works/cover.jpg"))).error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(TestEnv::run(client.get(standin.fileUrl("films/clip.mp4"))).status, 200);
}
