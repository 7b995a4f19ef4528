#include "dio_test_fixture.h"

#include "commons/storage/shared_helper.h"
#include "support/json_fuzz.h"
#include "support/test_env.h"

#include <QApplication>
#include <QLabel>

namespace {

QLabel *noticeLabel()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("authNoticeMessage"))
            return qobject_cast<QLabel *>(widget);
    }
    return nullptr;
}

} // namespace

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

// A notice of megabytes from the server shows cut to what the dialog can hold.
TEST_F(DioTestFixture, HugeKickNoticeShowsCut)
{
    signIn();
    const QString huge = QString(6 * 1024 * 1024, QChar(u'长'));
    standin.script("login", "checksession").reply({{"code", "2001"}, {"msg", huge.toStdString()}});
    EXPECT_FALSE(TestEnv::run(DioClient::probeSessionAndKick()));
    ASSERT_TRUE(TestEnv::waitUntil([] { return noticeLabel() != nullptr; }));
    const QString shown = noticeLabel()->text();
    EXPECT_LT(shown.size(), 1000);
    EXPECT_TRUE(shown.contains(QStringLiteral("长长…"))) << shown.left(100).toStdString();
}

// Mutated replies of a catalogue request and of the session probe, as a proxy that changes the
// server's answers would deliver them: the client never crashes, and a reply it accepts is a
// JSON object.
TEST_F(DioTestFixture, MutatedRepliesNeverBreakTheClient)
{
    const QList<QByteArray> catalogue = {
        R"({"code":"1","msg":"ok","data":{"aboutus":{"list":[{"id":"3","name":"品牌","image":"https://x/a/b.jpg"}]},)"
        R"("xinpin":{"list":[]},"taocan":{"list":[{"id":9,"price":13.0}]}}})",
    };
    const QList<QByteArray> probe = {R"({"code":"1","msg":""})", R"({"code":"2001","msg":"其它设备登录"})"};
    signIn();
    const QList<QByteArray> replies = JsonFuzz::mutations(catalogue, 300);
    const QList<QByteArray> probes = JsonFuzz::mutations(probe, 200, 7);
    qsizetype next = 0;
    standin.setHandler("Localg", "index", "cate", [&](const StandinRequest &) {
        return StandinReply::raw(replies.at(next), "application/json");
    });
    for (next = 0; next < replies.size(); ++next) {
        const PostResult result =
            TestEnv::run(DioClient().post("index", "cate", {}, {.handleKick = false, .showErrorToast = false}));
        if (!result.isFailed())
            EXPECT_TRUE(result.json() && result.json()->is_object()) << replies.at(next).left(200).toStdString();
    }
    for (const QByteArray &body : probes) {
        standin.clearScripts();
        standin.script("login", "checksession").replyRaw(body, "application/json");
        TestEnv::run(DioClient::probeSessionAndKick(false));
    }
}
