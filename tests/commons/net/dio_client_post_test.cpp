/*
 * Drives DioClient::post against the scripted standin server and checks what reaches the server
 * and what the caller, the log, the toast overlay and the bus see. Two parameterised tables carry
 * most of it. SessionFieldCase seeds the stored keynumber, session_token and username through
 * SharedHelper and compares the exact fields the server received. PostCase picks a reply, status
 * or fault per case and checks the result text, a log line, the toasts and the dioError events.
 * Standalone tests cover form encoding, a screen deleted mid-request, shortenError's cut, and one
 * session-ended reply seen by two concurrent posts.
 */
#include "dio_test_fixture.h"

#include "commons/storage/shared_helper.h"
#include "support/test_env.h"


using Fields = DioClient::FormFields;

// ---- session fields --------------------------------------------------------------------------

struct SessionFieldCase
{
    // Labels the generated test through PrintTo and the name generator, so each name must be
    // unique and made only of letters, digits or underscores, as gtest requires of parameter
    // names.
    const char *name;
    const char *module;
    const char *action;
    // What post is given; expected is the whole field list the server must receive. In the
    // expected lists, a shopid the caller supplied, even as a null QVariant, keeps its place
    // first, while one filled from the stored keynumber comes after session_token.
    Fields callerFields;
    // Written to SharedHelper before the post: a keynumber of "nohave" adds no shopid, and an
    // all-blank token adds no session_token.
    const char *storedKeynumber;
    const char *storedToken;
    StandinFields expected;
};

// Makes gtest print only the case name when a case fails, instead of the struct's raw bytes.
void PrintTo(const SessionFieldCase &c, std::ostream *os) { *os << c.name; }


class DioSessionFieldsTest : public DioTestFixture, public testing::WithParamInterface<SessionFieldCase>
{
};

TEST_P(DioSessionFieldsTest, AddsTheStoredSessionFieldsAsTheCallerLeavesRoom)
{
    const SessionFieldCase &c = GetParam();
    // These writes take the place of signIn, so each case controls the stored keynumber and token
    // itself; username is "alice" in every case.
    SharedHelper::setString("keynumber", c.storedKeynumber);
    SharedHelper::setString("session_token", c.storedToken);
    SharedHelper::setString("username", "alice");
    // A code 1 reply makes the post succeed, so only the fields sent are under test.
    standin.script(c.module, c.action).reply({{"code", 1}});

    DioClient client;
    const PostResult result = TestEnv::run(client.post(c.module, c.action, c.callerFields));

    // ASSERT so a failed post stops the test before the request list is read.
    ASSERT_FALSE(result.isFailed());
    const auto requests = standin.requestsFor(c.module, c.action);
    // Exactly one request: the session fields are added to a single post, not sent by a second
    // one.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].fields, c.expected);
}

// Trace of StoredTokenReplacesTheCallers: the caller's session_token "old" gives way to the stored
// T-1 in its own place, page 1 arrives as the text "1", and shopid 8001 and username are appended.
// Module login with action dologin, in any letter case, gets no session fields at all, while
// getmessage on the same module gets all three.
INSTANTIATE_TEST_SUITE_P(
    Table, DioSessionFieldsTest,
    testing::Values(
        SessionFieldCase{"CallerShopIdWins", "index", "cate", {{"shopid", "9"}}, "8001", "T-1",
                         {{"shopid", "9"}, {"session_token", "T-1"}, {"username", "alice"}}},
        SessionFieldCase{"StoredKeynumberFillsShopId", "index", "cate", {}, "8001", "T-1",
                         {{"session_token", "T-1"}, {"shopid", "8001"}, {"username", "alice"}}},
        SessionFieldCase{"AbsentShopIdIsFilled", "index", "cate", {{"shopid", QVariant()}}, "8001", "T-1",
                         {{"shopid", "8001"}, {"session_token", "T-1"}, {"username", "alice"}}},
        SessionFieldCase{"NohaveKeynumberAddsNoShopId", "index", "cate", {}, "nohave", "T-1",
                         {{"session_token", "T-1"}, {"username", "alice"}}},
        SessionFieldCase{"StoredTokenReplacesTheCallers", "Qingdan", "myqingdan", {{"session_token", "old"}, {"page", 1}},
                         "8001", "T-1",
                         {{"session_token", "T-1"}, {"page", "1"}, {"shopid", "8001"}, {"username", "alice"}}},
        SessionFieldCase{"BlankTokenIsNotSent", "index", "cate", {}, "8001", "   ",
                         {{"shopid", "8001"}, {"username", "alice"}}},
        SessionFieldCase{"DologinGetsNone", "login", "dologin", {{"keynumber", "77"}, {"password", "pw"}}, "8001", "T-1",
                         {{"keynumber", "77"}, {"password", "pw"}}},
        SessionFieldCase{"DologinInOtherLetterCaseGetsNone", "LOGIN", "DoLogin", {{"keynumber", "77"}}, "8001", "T-1",
                         {{"keynumber", "77"}}},
        SessionFieldCase{"OtherLoginActionsGetThem", "login", "getmessage", {{"shopid", "8001"}}, "8001", "T-1",
                         {{"shopid", "8001"}, {"session_token", "T-1"}, {"username", "alice"}}}),
    [](const testing::TestParamInfo<SessionFieldCase> &info) { return std::string(info.param.name); });

TEST_F(DioTestFixture, FormBodyIsHtmlFormEncodedInTheCallersOrder)
{
    standin.script("index", "cate").reply({{"code", 1}});
    DioClient client;
    // Values of several types: false is sent as "false", 1.5 as "1.5", a null QVariant as a bare
    // key with no "=", and non-ASCII text as percent-encoded UTF-8.
    TestEnv::run(client.post("index", "cate",
                             {{"q", "a b+c&d=e"}, {"flag", false}, {"ratio", 1.5}, {"bare", QVariant()}, {"name", "星屿"}}));

    const auto requests = standin.requestsFor("index", "cate");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    // Trace of q: the space becomes "+", while the literal "+", "&" and "=" become %2B, %26 and
    // %3D, so the server decodes the original text back, as the next check shows.
    EXPECT_EQ(requests[0].body, "q=a+b%2Bc%26d%3De&flag=false&ratio=1.5&bare&name=%E6%98%9F%E5%B1%BF");
    EXPECT_EQ(requests[0].field("q"), "a b+c&d=e");
    // The bare key decodes to a null field, not an empty string.
    EXPECT_TRUE(requests[0].field("bare").isNull());
    EXPECT_EQ(requests[0].group, "Localg");
}

// ---- replies, statuses and faults ------------------------------------------------------------

enum class Fault { none, closeConnection, refused, slow };

struct PostCase
{
    const char *name;
    int status;
    const char *body;
    Fault fault;
    // Copied into DioPostOptions: showErrorToast decides whether a failure toasts, and handleKick
    // whether a session-ended reply is acted on.
    bool showErrorToast;
    bool handleKick;
    // An empty trace id is logged as "trace_id=-".
    const char *traceId;
    bool failed;
    // A pattern for hasLine, so "{ms}" and "{*}" stand for a number and any text, and it must
    // match a whole line.
    const char *logLine;
    const char *toast; // nullptr: none
    // Whether one dioError bus event with the payload "index" is expected.
    bool dioError;
};

void PrintTo(const PostCase &c, std::ostream *os) { *os << c.name; }


class DioPostOutcomeTest : public DioTestFixture, public testing::WithParamInterface<PostCase>
{
};

TEST_P(DioPostOutcomeTest, LogsAnnouncesAndToastsAsTheOutcomeSays)
{
    const PostCase &c = GetParam();
    signIn();
    StandinScript &script = standin.script("index", "cate");
    // closeConnection drops the socket, refused re-points the client at a closed port, and slow
    // holds the reply for 3000 ms, longer than the 500 ms limits set below.
    if (c.fault == Fault::closeConnection)
        script.closeConnection();
    else if (c.fault == Fault::refused)
        pointAtClosedPort();
    else if (c.fault == Fault::slow)
        script.delay(3000);
    else
        script.replyRaw(c.body, "application/json").status(c.status);
    // Both limits cut to 500 ms so the slow case times out quickly; set before the post starts.
    DioClient::setTimeoutsForTests(500, 500);

    DioClient client(navigator);
    DioPostOptions options;
    options.showErrorToast = c.showErrorToast;
    options.handleKick = c.handleKick;
    options.traceId = QString::fromUtf8(c.traceId);
    const PostResult result = TestEnv::run(client.post("index", "cate", {{"shopid", "8001"}}, options));

    EXPECT_EQ(result.isFailed(), c.failed);
    // A failed result reads as the text "failed"; otherwise the raw body comes back unchanged,
    // business failures included.
    EXPECT_EQ(result.text(), c.failed ? QStringLiteral("failed") : QString::fromUtf8(c.body));
    EXPECT_TRUE(hasLine(QString::fromUtf8(c.logLine))) << logLines().join('\n').toStdString();
    EXPECT_EQ(toasts(), c.toast ? QStringList{QString::fromUtf8(c.toast)} : QStringList{});
    EXPECT_EQ(dioErrors, c.dioError ? QStringList{"index"} : QStringList{});
    // No case ends the session, not even EndedSessionLeftToTheCaller, whose code 2001 reply with
    // handleKick false is only returned and logged.
    EXPECT_TRUE(logouts.isEmpty());
    EXPECT_EQ(SharedHelper::getString("isLogin"), "yes");
    const QString all = logLines().join('\n');
    // The stored token never shows up in any log line, even when a reply's msg echoes it back.
    EXPECT_FALSE(all.contains(QString::fromLatin1(kToken)));
}

// Parse failures ("[]" or blanks) and HTTP errors fail the result and raise dioError. A code other
// than 1, numeric or text, still returns the body: it logs kind=server with biz_code (null when
// absent) and toasts msg, a default text or nothing. Status 204 logs http_status=204; status 500
// logs error=BadResponse instead. Refused maps to kind=offline, a closed connection to transport,
// and the slow server to timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, DioPostOutcomeTest,
    testing::Values(
        PostCase{"ListBodyIsAParseFailure", 200, "[]", Fault::none, true, true, "", true,
                 "[WARN][network] request_failed api=index/cate kind=parse elapsed_ms={ms} trace_id=-",
                 "服务器返回异常，请稍后重试", true},
        PostCase{"EmptyBodyIsAParseFailure", 200, "  ", Fault::none, true, true, "", true,
                 "[WARN][network] request_failed api=index/cate kind=parse elapsed_ms={ms} trace_id=-",
                 "服务器返回异常，请稍后重试", true},
        PostCase{"NumericCodeOneIsSuccess", 200, R"({"code":1,"msg":"ok"})", Fault::none, true, true, "home-7", false,
                 "[INFO][network] request_ok api=index/cate method=POST elapsed_ms={ms} trace_id=home-7", nullptr, false},
        PostCase{"BusinessFailureToastsItsMsg", 200, R"({"code":"0","msg":"库存不足"})", Fault::none, true, true, "", false,
                 "[WARN][network] request_failed api=index/cate kind=server biz_code=0 elapsed_ms={ms} trace_id=-",
                 "库存不足", false},
        PostCase{"BusinessFailureWithoutMsg", 200, R"({"code":0})", Fault::none, true, true, "", false,
                 "[WARN][network] request_failed api=index/cate kind=server biz_code=0 elapsed_ms={ms} trace_id=-",
                 "请求失败", false},
        PostCase{"BusinessFailureQuiet", 200, R"({"code":"0","msg":"库存不足"})", Fault::none, false, true, "", false,
                 "[WARN][network] request_failed api=index/cate kind=server biz_code=0 elapsed_ms={ms} trace_id=-",
                 nullptr, false},
        PostCase{"MissingCodeIsLoggedAsNull", 200, R"({"msg":"缺少参数"})", Fault::none, true, true, "", false,
                 "[WARN][network] request_failed api=index/cate kind=server biz_code=null elapsed_ms={ms} trace_id=-",
                 "缺少参数", false},
        PostCase{"EndedSessionLeftToTheCaller", 200, R"({"code":"2001","msg":"其它设备登录"})", Fault::none, true, false, "",
                 false,
                 "[WARN][network] request_failed api=index/cate kind=server biz_code=2001 elapsed_ms={ms} trace_id=-",
                 nullptr, false},
        PostCase{"MsgEchoingTheTokenIsMasked", 200, R"({"code":"0","msg":"bad token tok-5ecret-7f3a9c"})", Fault::none,
                 true, true, "", false,
                 "[WARN][network] request_failed api=index/cate kind=server biz_code=0 elapsed_ms={ms} trace_id=-",
                 "bad token ***", false},
        PostCase{"Status204", 204, "", Fault::none, true, true, "", true,
                 "[WARN][network] request_failed api=index/cate kind=server http_status=204 elapsed_ms={ms} trace_id=-",
                 "网络请求失败（204），请稍后重试", true},
        PostCase{"Status500", 500, R"({"code":1})", Fault::none, true, true, "t-500", true,
                 "[WARN][network] request_failed api=index/cate kind=server elapsed_ms={ms} trace_id=t-500 "
                 "error=BadResponse:HTTP status 500",
                 "服务器异常，请稍后重试", true},
        PostCase{"Status500Quiet", 500, R"({"code":1})", Fault::none, false, true, "", true,
                 "[WARN][network] request_failed api=index/cate kind=server elapsed_ms={ms} trace_id=- "
                 "error=BadResponse:HTTP status 500",
                 nullptr, true},
        PostCase{"ClosedConnection", 0, "", Fault::closeConnection, true, true, "", true,
                 "[WARN][network] request_failed api=index/cate kind=transport elapsed_ms={ms} trace_id=- "
                 "error=RemoteHostClosedError:{*}",
                 "网络异常，请稍后重试", true},
        PostCase{"RefusedConnectionIsOffline", 0, "", Fault::refused, true, true, "", true,
                 "[WARN][network] request_failed api=index/cate kind=offline elapsed_ms={ms} trace_id=- "
                 "error=ConnectionRefusedError:Connection refused",
                 "网络连接失败，请检查网络后重试", true},
        PostCase{"SlowServerTimesOut", 0, "", Fault::slow, true, true, "w-1", true,
                 "[WARN][network] request_failed api=index/cate kind=timeout elapsed_ms={ms} trace_id=w-1 "
                 "error=TimeoutError:{*}",
                 "网络超时，请检查网络后重试", true}),
    [](const testing::TestParamInfo<PostCase> &info) { return std::string(info.param.name); });

TEST_F(DioTestFixture, ClosedScreenStillGetsItsToastOverTheWindow)
{
    standin.script("index", "cate").status(500);
    // The screen is a child of the navigator and is deleted while its post is still pending.
    auto *screen = new QWidget(navigator);
    DioClient client(screen);
    auto task = client.post("index", "cate");
    delete screen;
    EXPECT_TRUE(TestEnv::run(std::move(task)).isFailed());
    // The toast still shows on the navigator's window, which is what toasts() reads.
    EXPECT_EQ(toasts(), QStringList{"服务器异常，请稍后重试"});
}

TEST(DioShortenError, LongTextsBecomeOneLineOf220CharactersAndAnEllipsis)
{
    QString text;
    // Each piece is ten characters, "line N ..\n", so thirty of them make 300.
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("line %1 ..\n").arg(i % 10); // 10 characters each
    ASSERT_EQ(text.size(), 300);

    const QString shortened = DioClient::shortenError(text);
    // 223 = the first 220 characters with every newline turned into a space, plus "...".
    EXPECT_EQ(shortened.size(), 223);
    EXPECT_FALSE(shortened.contains('\n'));
    EXPECT_TRUE(shortened.endsWith("..."));
    EXPECT_EQ(shortened.left(220), QString(text).replace('\n', ' ').left(220));
    // A short text only has its newline replaced and gets no ellipsis.
    EXPECT_EQ(DioClient::shortenError("a\nb"), "a b");
}

// ---- ended sessions reported by a reply ------------------------------------------------------

TEST_F(DioTestFixture, EndedSessionReplyEndsTheSessionOnceAndReturnsTheReply)
{
    signIn();
    standin.script("index", "cate").reply({{"code", "2001"}, {"msg", "您的账号已在其它设备登录"}});
    DioClient client(navigator);

    // Both posts start before either is awaited, so both are in flight when the code 2001 replies
    // come back.
    auto both = [&client]() -> QCoro::Task<std::pair<PostResult, PostResult>> {
        auto first = client.post("index", "cate");
        auto second = client.post("index", "cate");
        PostResult a = co_await std::move(first);
        PostResult b = co_await std::move(second);
        co_return std::pair{std::move(a), std::move(b)};
    };
    const auto [a, b] = TestEnv::run(both());

    // Each caller gets the reply with its code, not a failed result.
    EXPECT_EQ(a.code(), "2001");
    EXPECT_EQ(b.code(), "2001");
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(dioErrors.isEmpty());
    // Two such replies end the session once: one logout event with the payload "kicked", no toast
    // and no dioError.
    EXPECT_EQ(logouts, QStringList{"kicked"});
    // The stored session is cleared, and the navigator is left with the login page alone, carrying
    // kKickNotice.
    EXPECT_EQ(SharedHelper::getString("isLogin"), "no");
    EXPECT_EQ(SharedHelper::getString("session_token"), "nohave");
    EXPECT_EQ(currentRouteName(), "login");
    EXPECT_EQ(routeCount(), 1);
    EXPECT_EQ(loginNotice(), DioClient::kKickNotice);
    EXPECT_TRUE(hasLine("[WARN][auth] kicked_offline msg=" + DioClient::kKickNotice));
    EXPECT_TRUE(hasLine("[INFO][auth] kicked_offline navigated attempt=0"));
}
