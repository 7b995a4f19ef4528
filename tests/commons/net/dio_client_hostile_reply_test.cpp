#include "dio_test_fixture.h"

#include "support/json_fuzz.h"
#include "support/test_env.h"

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
