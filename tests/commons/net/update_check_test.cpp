/*
 * Checks DioClient::postCheckUpdate against replies scripted on `standin`, and
 * UpdateOffer::fromReply on the result. The first test looks at the request itself: a GET in the
 * publicapi group, the shop id sent as a single encoded query value, no session token and no form
 * fields. A table of status and body pairs then fixes three things for each reply: whether the
 * call counts as failed, which log line it writes, and whether a version is offered. A last test
 * aims the client at a closed port. In every case a failed check raises no toast and adds nothing
 * to dioErrors.
 */
#include "dio_test_fixture.h"

#include "commons/net/update_offer.h"
#include "support/test_env.h"


TEST_F(DioTestFixture, UpdateCheckSendsTheEnterpriseIdAsOneEncodedQueryValue)
{
    // Signing in first gives the client a session, so the missing session_token asserted below is
    // a real check and not just true because no session exists.
    signIn();
    // The id holds a space, &, =, +, # and a non-ASCII character. Sent raw, & and = would start a
    // new field m=x+y, + could come back as a space, and # would cut off the rest of the URL.
    const QString shopId = QStringLiteral("80 01&m=x+y#星");
    DioClient client(navigator);
    const PostResult result = TestEnv::run(client.postCheckUpdate(shopId));

    ASSERT_FALSE(result.isFailed());
    const auto requests = standin.requestsFor("version", "checkvostel");
    // Exactly one request must reach the endpoint, so the id was neither split into several calls
    // nor retried.
    ASSERT_EQ(requests.size(), 1);
    const StandinRequest &request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.group, "publicapi");
    EXPECT_EQ(request.queryValue("shopid"), shopId);
    EXPECT_EQ(request.queryValue("m"), "version") << "the typed ID cannot add query fields";
    EXPECT_FALSE(request.query.contains("session_token"));
    EXPECT_TRUE(request.fields.isEmpty());
    EXPECT_TRUE(hasLine("[INFO][network] request_ok api=check_update method=GET elapsed_ms={ms} trace_id=-"));
    EXPECT_EQ(jsonString(result.json()->at("data"), "version_mac"), "26.09.29");
    EXPECT_FALSE(UpdateOffer::fromReply(result)) << "the stand-in offers this very version";
}

// One row of the table: failed is the expected isFailed(), logLine is a line that must appear in
// the captured log, and a null offeredVersion means fromReply must offer nothing.
struct UpdateCase
{
    const char *name;
    int status;
    const char *body;
    bool failed;
    const char *logLine;
    const char *offeredVersion; // nullptr: no prompt
};

// googletest prints a parameter through this overload, so failure messages show only the row's
// name rather than raw struct bytes.
void PrintTo(const UpdateCase &c, std::ostream *os) { *os << c.name; }


class UpdateCheckTest : public DioTestFixture, public testing::WithParamInterface<UpdateCase>
{
};

TEST_P(UpdateCheckTest, OnlyANewerVersionInAWellFormedReplyIsOffered)
{
    const UpdateCase &c = GetParam();
    // The body goes out unchanged with the given status, so non-JSON text and an empty 204 reach
    // the client exactly as written.
    standin.script("version", "checkvostel").replyRaw(c.body, "application/json").status(c.status);

    DioClient client(navigator);
    const PostResult result = TestEnv::run(client.postCheckUpdate("8001"));

    // Only the status decides failure: every 200 row passes even with an unusable body, and 204
    // and 500 both fail.
    EXPECT_EQ(result.isFailed(), c.failed);
    EXPECT_TRUE(hasLine(QString::fromUtf8(c.logLine))) << logLines().join('\n').toStdString();
    const std::optional<UpdateOffer> offer = UpdateOffer::fromReply(result);
    // Both sides turn into a QString, with an empty one meaning nothing is offered. So an offer
    // carrying an empty version would still not match a row that expects a real version.
    EXPECT_EQ(offer ? offer->version : QString(), c.offeredVersion ? QString::fromUtf8(c.offeredVersion) : QString());
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(dioErrors.isEmpty());
}

// The naming lambda labels each instance with its row name. Note that Status500 carries a version
// yet offers nothing because the call failed, and its log line holds an error text instead of an
// http_status field.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckTest,
    testing::Values(
        UpdateCase{"NewerVersion", 200, R"({"code":1,"data":{"version_mac":"26.10.01","url":"u","message":"m"}})", false,
                   "[INFO][network] request_ok api=check_update method=GET elapsed_ms={ms} trace_id=-", "26.10.01"},
        UpdateCase{"OlderVersion", 200, R"({"code":1,"data":{"version_mac":"26.09.28"}})", false,
                   "[INFO][network] request_ok api=check_update method=GET elapsed_ms={ms} trace_id=-", nullptr},
        UpdateCase{"BodyIsNoJson", 200, "<html>busy</html>", false,
                   "[INFO][network] request_ok api=check_update method=GET elapsed_ms={ms} trace_id=-", nullptr},
        UpdateCase{"DataIsNoObject", 200, R"({"code":1,"data":"27.0"})", false,
                   "[INFO][network] request_ok api=check_update method=GET elapsed_ms={ms} trace_id=-", nullptr},
        UpdateCase{"EmptyVersion", 200, R"({"code":1,"data":{"version_mac":""}})", false,
                   "[INFO][network] request_ok api=check_update method=GET elapsed_ms={ms} trace_id=-", nullptr},
        UpdateCase{"Status204", 204, "", true,
                   "[WARN][network] request_failed api=check_update kind=server http_status=204 elapsed_ms={ms} trace_id=-",
                   nullptr},
        UpdateCase{"Status500", 500, R"({"data":{"version_mac":"99"}})", true,
                   "[WARN][network] request_failed api=check_update kind=server elapsed_ms={ms} trace_id=- "
                   "error=BadResponse:HTTP status 500",
                   nullptr}),
    [](const testing::TestParamInfo<UpdateCase> &info) { return std::string(info.param.name); });

TEST_F(DioTestFixture, UpdateCheckWithTheNetworkDownFailsQuietly)
{
    // A refused connection is logged with kind=offline, unlike the kind=server of the HTTP error
    // rows.
    pointAtClosedPort();

    DioClient client(navigator);
    const PostResult result = TestEnv::run(client.postCheckUpdate("8001"));

    EXPECT_TRUE(result.isFailed());
    EXPECT_FALSE(UpdateOffer::fromReply(result));
    EXPECT_TRUE(hasLine("[WARN][network] request_failed api=check_update kind=offline elapsed_ms={ms} trace_id=- "
                        "error=ConnectionRefusedError:Connection refused"));
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(dioErrors.isEmpty());
}
