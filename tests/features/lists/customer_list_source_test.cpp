// The customer list loader against the stand-in: how many chunks it asks for and when it stops,
// which rows it keeps, and what a failed chunk comes to (a value, no toast, nothing collected).
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "features/lists/customer_list_source.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/toast_capture.h"

#include <QWidget>

namespace {

// n rows from number first; every nameless-th row has a blank name (0: none).
Json rows(int first, int n, int nameless = 0)
{
    Json out = Json::array();
    for (int i = first; i < first + n; ++i) {
        // E.g. rows(0, 50, 10) blanks rows 0, 10, 20, 30 and 40, five of fifty. Their name is two
        // spaces, which the loader counts as no name.
        const bool blank = nameless > 0 && i % nameless == 0;
        out.push_back(Json{{"id", i}, {"name", blank ? "  " : "客户" + std::to_string(i)},
                           {"phone", "139" + std::to_string(10000000 + i)}});
    }
    return out;
}

Json chunk(Json members, Json total = Json())
{
    // The total key is added only when one is given, so a chunk can come with a numeric total, a
    // text total or none.
    Json reply{{"code", "1"}, {"msg", "ok"}, {"members", std::move(members)}};
    if (!total.is_null())
        reply["total"] = std::move(total);
    return reply;
}

class CustomerListSourceTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("10086"));
        SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("sess-cl"));
        window.resize(800, 600);
        window.show();
    }

    CustomerListSource::Result load(const QString &keyword = {}, std::function<bool()> keepGoing = {})
    {
        // A new source on the shown window for each call. An empty keepGoing is passed as it is.
        CustomerListSource source(&window);
        return TestEnv::run(source.loadNamedMembers(keyword, std::move(keepGoing)));
    }
    QStringList pagesAsked() const
    {
        QStringList pages;
        for (const StandinRequest &r : standin.requestsFor(QStringLiteral("qingdan"), QStringLiteral("customerlist")))
            pages << r.field(QStringLiteral("page")) + u'/' + r.field(QStringLiteral("pagenumber"));
        return pages;
    }
    // Counts toasts shown on the window, so any toast raised by the load would be seen.
    int toastCount() const { return int(ToastCapture::texts(&window).size()); }

    QWidget window;
};

} // namespace

TEST_F(CustomerListSourceTest, TheDemoShopsCustomersComeInThreeChunksAndOnlyTheNamedOnesStay)
{
    const CustomerListSource::Result result = load();
    ASSERT_FALSE(result.error);
    // 120 customers at 50 a chunk: 50, 50, then 20.
    EXPECT_EQ(pagesAsked(), (QStringList{"1/50", "2/50", "3/50"})) << "the third, shorter chunk ends the load";
    // 120 customers, of which 11 have no name.
    ASSERT_EQ(result.rows.size(), 109);
    EXPECT_EQ(jsonString(result.rows.first(), "phone"), QStringLiteral("13800138000")) << "the server's order";
    for (const Json &row : result.rows)
        EXPECT_TRUE(CustomerListSource::hasDisplayName(row));

    standin.clearRequests();
    // The keyword is sent with the request, and the single short chunk ends the load.
    const CustomerListSource::Result searched = load(QStringLiteral("客户11"));
    EXPECT_EQ(pagesAsked(), (QStringList{"1/50"}));
    const auto keywords = standin.requestsFor(QStringLiteral("qingdan"), QStringLiteral("customerlist"));
    EXPECT_EQ(keywords.value(0).field(QStringLiteral("keyword")), QStringLiteral("客户11"));
    EXPECT_EQ(searched.rows.size(), 10) << "客户11 and 客户110..119 but the nameless 110";
}

TEST_F(CustomerListSourceTest, WhenTheLoadStops)
{
    struct Case
    {
        const char *name;
        QList<Json> replies; // one chunk each, in order; then the demo shop would answer
        int requests;
        int named;
    };
    const QList<Case> cases = {
        {"total reached after the second chunk", {chunk(rows(0, 50, 10), 100), chunk(rows(50, 50, 10), "100")}, 2, 90},
        {"without total a third, empty chunk", {chunk(rows(0, 50)), chunk(rows(50, 50)), chunk(Json::array())}, 3, 100},
        {"total 0 does not stop", {chunk(rows(0, 50), 0), chunk(rows(50, 20), 0)}, 2, 70},
        {"a total that is no number reads as 0", {chunk(rows(0, 50), "很多"), chunk(rows(50, 1))}, 2, 51},
        {"members that is no array is an empty chunk", {chunk(Json{{"a", 1}})}, 1, 0},
        {"entries that are no objects are dropped", {chunk(Json::array({1, "x", Json{{"name", 7}}, Json{{"phone", "1"}}}))}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.clearScripts();
        standin.clearRequests();
        for (const Json &reply : c.replies)
            standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")).reply(reply).once();
        const CustomerListSource::Result result = load();
        EXPECT_FALSE(result.error);
        EXPECT_EQ(pagesAsked().size(), c.requests);
        EXPECT_EQ(result.rows.size(), c.named);
    }
}

TEST_F(CustomerListSourceTest, AServerThatAlwaysFillsTheChunkIsAskedTwoHundredTimes)
{
    // The script has no count, so every request, however many, gets a full chunk of 50.
    standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")).reply(chunk(rows(0, 50)));
    const CustomerListSource::Result result = load();
    ASSERT_FALSE(result.error);
    // The load stops at kMaxChunks, 200 requests with the last asking for page 200, which gives
    // 200 × 50 = 10000 rows.
    EXPECT_EQ(pagesAsked().size(), CustomerListSource::kMaxChunks);
    EXPECT_EQ(pagesAsked().last(), QStringLiteral("200/50"));
    EXPECT_EQ(result.rows.size(), 200 * 50);
}

TEST_F(CustomerListSourceTest, AFailedChunkGivesItsTextAndNoRowsWithoutAToast)
{
    struct Case
    {
        const char *name;
        std::function<void(StandinScript &)> fault;
        QString message;
    };
    const QList<Case> cases = {
        {"transport failure", [](StandinScript &s) { s.closeConnection(); }, QStringLiteral("客户列表加载失败")},
        {"server error", [](StandinScript &s) { s.status(500); }, QStringLiteral("客户列表加载失败")},
        {"broken body", [](StandinScript &s) { s.brokenBody(); }, QStringLiteral("客户列表加载失败")},
        {"failure code with msg", [](StandinScript &s) { s.reply(Json{{"code", "0"}, {"msg", "门店已停用"}}); },
         QStringLiteral("门店已停用")},
        {"failure code without msg", [](StandinScript &s) { s.reply(Json{{"code", 0}}); }, QStringLiteral("请求失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.clearScripts();
        standin.clearRequests();
        // The first two chunks arrive; the third fails, also when the transport tries it again.
        standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")).reply(chunk(rows(0, 50))).times(2);
        c.fault(standin.script(QStringLiteral("qingdan"), QStringLiteral("customerlist")));
        const CustomerListSource::Result result = load();
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_TRUE(result.rows.isEmpty()) << "the rows already collected are dropped";
        EXPECT_EQ(pagesAsked().last(), QStringLiteral("3/50")) << "no chunk after the failed one";
        EXPECT_EQ(toastCount(), 0) << "the client shows no toast for this action";
    }
}

TEST_F(CustomerListSourceTest, AnAbandonedLoadAsksNoFurtherChunk)
{
    int asked = 0;
    // keepGoing gives true on its first call and false from the second. The load then ends
    // abandoned after one request, with no error and no rows returned.
    const CustomerListSource::Result result = load({}, [&asked] { return ++asked < 2; });
    EXPECT_TRUE(result.abandoned);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.rows.isEmpty());
    EXPECT_EQ(pagesAsked(), (QStringList{"1/50"}));
}
