// The catalogue requests on their own, as the home screen and the download center send them.
#include "sync/home_catalogue_requests.h"
#include "support/home_test_fixture.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace {

using Requests = HomeCatalogueRequests;

class HomeCatalogueRequestsTest : public HomeFixture
{
protected:
    Requests requests() const { return Requests(DioClient(), QString::fromLatin1(kShopId), QStringLiteral("startup_1_1")); }
    // The category tree file that getZuopinType writes; CategoryTreeIsWrittenCompactWithABackup
    // also reads its ".bak" sibling.
    QString treeFile() const { return shopDir() + QStringLiteral("/-5images.dat"); }
};

// One row of the form-field table: the stage's name, the action its request goes to under "index",
// how to send it, and the fields expected first.
struct FieldsCase
{
    // Also the test-name suffix through the instantiation's name generator, so it must stay unique
    // and be made of letters, digits and underscores.
    const char *name;
    const char *action;
    // Sends one stage and waits through TestEnv::run; the result is dropped because only the
    // recorded request is checked.
    std::function<void(Requests &)> send;
    StandinFields fields; // sent by the caller, in this order, before the session fields
};

// Lets gtest print a failing row by its name instead of its raw bytes.
void PrintTo(const FieldsCase &c, std::ostream *os) { *os << c.name; }

class CatalogueRequestFields : public HomeCatalogueRequestsTest, public ::testing::WithParamInterface<FieldsCase>
{
};

TEST_P(CatalogueRequestFields, EachStageSendsItsFormFields)
{
    const FieldsCase c = GetParam();
    Requests r = requests();
    c.send(r);
    // Only requests recorded for the "index" group with this row's action count; other stages sent
    // on the way are ignored.
    const auto sent = standin.requestsFor(QStringLiteral("index"), QString::fromLatin1(c.action));
    // Asserted rather than expected, so first() is never called on an empty list.
    ASSERT_GE(sent.size(), 1);
    const StandinRequest &request = sent.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.group, "Localg");
    // Compares only the leading fields, in order, so the session fields the client appends after
    // them, such as username, do not break the match.
    EXPECT_EQ(request.fields.mid(0, c.fields.size()), c.fields);
    // The session's username goes out as a form field, but no token field goes with it.
    EXPECT_EQ(request.field(QStringLiteral("username")), "sales1");
    EXPECT_FALSE(request.hasField(QStringLiteral("token"))) << "catalogue requests carry no API token";
}

// WorksPage sends default limits ({}) and still expects page 1 with 50 per page; the last lambda
// names each instance after its row, e.g. .../WorksPage.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogueRequestFields,
    ::testing::Values(
        FieldsCase{"HomeData", "index", [](Requests &r) { TestEnv::run(r.postHomeData()); }, {{"shopid", "shop-42"}}},
        FieldsCase{"CataloguePart", "cate", [](Requests &r) { TestEnv::run(r.getDatas()); },
                   {{"shopid", "shop-42"}, {"isBaseUrl", "false"}}},
        FieldsCase{"CategoryTree", "get_all_shop_types", [](Requests &r) { TestEnv::run(r.getZuopinType()); },
                   {{"shopid", "shop-42"}, {"listordertype", "0"}}},
        FieldsCase{"WorksPage", "allworks", [](Requests &r) { TestEnv::run(r.getZuopin({})); },
                   {{"shopid", "shop-42"}, {"page", "1"}, {"page_number", "50"}, {"isBaseUrl", "false"}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HomeCatalogueRequestsTest, HomeDataSuccessNeedsTheTextOne)
{
    // Scripts a single reply to index/index and returns the PostResult of a fresh postHomeData, so
    // each call below sees only its own body.
    auto reply = [this](const Json &body) {
        standin.script(QStringLiteral("index"), QStringLiteral("index")).reply(body).once();
        return TestEnv::run(requests().postHomeData());
    };
    EXPECT_TRUE(Requests::isHomeDataSuccess(reply({{"code", "1"}}), false));
    // The same numeric reply is judged twice: code 1 as a number fails the home screen's check
    // (false) and passes the download center's (true).
    const PostResult numeric = reply({{"code", 1}});
    EXPECT_FALSE(Requests::isHomeDataSuccess(numeric, false));
    EXPECT_TRUE(Requests::isHomeDataSuccess(numeric, true)) << "the download center also takes the number";
    // A text "0" fails with either flag.
    EXPECT_FALSE(Requests::isHomeDataSuccess(reply({{"code", "0"}, {"msg", "no"}}), true));
}

TEST_F(HomeCatalogueRequestsTest, CataloguePartsGoOutInOrderFortyMillisecondsApart)
{
    // aboutme is null and xinpin is absent, so only taocan and film can be emitted, even though
    // the reply lists mv before taocan.
    standin.script(QStringLiteral("index"), QStringLiteral("cate"))
        .reply({{"code", "0"}, {"mv", {{{"id", "9"}}}}, {"aboutme", nullptr}, {"taocan", {{"id", "3"}}}})
        .once();
    ASSERT_TRUE(TestEnv::run(requests().getDatas()));
    // Present values only, in the fixed order whatever the reply's order and code.
    ASSERT_EQ(eventNames(), (QStringList{"uploadTaocan", "uploadFilm"}));
    EXPECT_EQ(payloadsOf("uploadTaocan").front(), (Json{{"id", "3"}}));
    EXPECT_EQ(payloadsOf("uploadFilm").front(), (Json{{{"id", "9"}}}));
    // 39 leaves one millisecond of slack below the forty-millisecond spacing between the two
    // emits.
    EXPECT_GE(eventTimeMs(1) - eventTimeMs(0), 39);

    // A 500 reply, used once, so getDatas reports failure.
    standin.script(QStringLiteral("index"), QStringLiteral("cate")).status(500).once();
    EXPECT_FALSE(TestEnv::run(requests().getDatas()));
    // eventNames() holds every event of the test, so the count of 1 is the first call's emit
    // alone.
    EXPECT_EQ(eventNames().count(QStringLiteral("uploadTaocan")), 1) << "a failed request emits no part";
}

TEST_F(HomeCatalogueRequestsTest, EveryPartOfTheStandInReplyIsEmitted)
{
    ASSERT_TRUE(TestEnv::run(requests().getDatas()));
    EXPECT_EQ(eventNames(), (QStringList{"uploadAboutMe", "uploadXinpin", "uploadTaocan", "uploadFilm"}));
}

TEST_F(HomeCatalogueRequestsTest, CategoryTreeIsWrittenCompactWithABackup)
{
    // A nested tree with non-ASCII names and a workids string, so the file's bytes show both the
    // compact form and the UTF-8 encoding.
    const Json tree = Json::parse(R"([{"id":4,"name":"婚纱","child":[{"id":41,"name":"室内","workids":"1, 2"}]}])");
    standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types"))
        .reply({{"code", "1"}, {"data", tree}, {"shop_logo", {{{"url", "http://x/a.png"}, {"name", "a.png"}}}}})
        .once();
    Requests::CategoryTreeOutcome outcome = TestEnv::run(requests().getZuopinType());
    EXPECT_TRUE(outcome.treeWritten);
    // The file holds exactly dumpJson(tree) as UTF-8 and none of the reply's other keys.
    EXPECT_EQ(TestEnv::readFile(treeFile()), dumpJson(tree).toUtf8());
    ASSERT_EQ(payloadsOf("startCatelogo").size(), 1u);
    // shop_logo goes out as a single startCatelogo event that carries the list unchanged.
    EXPECT_EQ(payloadsOf("startCatelogo").front(), (Json{{{"url", "http://x/a.png"}, {"name", "a.png"}}}));

    // An empty tree is a tree; the one before becomes the backup.
    standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types")).reply({{"code", "0"}, {"data", Json::array()}}).once();
    outcome = TestEnv::run(requests().getZuopinType());
    EXPECT_TRUE(outcome.treeWritten);
    // This reply has no shop_logo, so no logo event goes out, although the tree is still written.
    EXPECT_FALSE(outcome.logosEmitted);
    EXPECT_EQ(TestEnv::readFile(treeFile()), "[]");
    EXPECT_EQ(TestEnv::readFile(treeFile() + ".bak"), dumpJson(tree).toUtf8());

    // No data, or no usable reply: the file stays as it is.
    standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types")).reply({{"code", "1"}, {"data", nullptr}}).once();
    // With code "1" and data null, treeWritten is false.
    EXPECT_FALSE(TestEnv::run(requests().getZuopinType()).treeWritten);
    standin.script(QStringLiteral("index"), QStringLiteral("get_all_shop_types")).brokenBody().once();
    // A body that is not usable JSON sets requestFailed.
    EXPECT_TRUE(TestEnv::run(requests().getZuopinType()).requestFailed);
    // Neither of the last two replies touched the file, and the logo event count is still the one
    // from the first reply.
    EXPECT_EQ(TestEnv::readFile(treeFile()), "[]");
    EXPECT_EQ(payloadsOf("startCatelogo").size(), 1u);
}

TEST_F(HomeCatalogueRequestsTest, WorksArePagedUntilAnEmptyPageAndSentSortedByIdDescending)
{
    // With 50 per page, the 120 works fill pages 1 to 3 (50, 50, 20) and page 4 comes back empty,
    // so outcome.pages is 3 while four requests go out.
    serveWorks(120);
    const Requests::WorksOutcome outcome = TestEnv::run(requests().getZuopin(Requests::homeStartupWorksLimits()));
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.pages, 3);
    EXPECT_EQ(outcome.items, 120);

    const auto pages = standin.requestsFor(QStringLiteral("index"), QStringLiteral("allworks"));
    QStringList pageNumbers;
    for (const StandinRequest &request : pages)
        pageNumbers << request.field(QStringLiteral("page"));
    // Page numbers count up from 1 with no gaps, and the empty fourth page is included.
    EXPECT_EQ(pageNumbers, (QStringList{"1", "2", "3", "4"}));

    ASSERT_EQ(payloadsOf("uploadWorks").size(), 1u);
    const Json payload = payloadsOf("uploadWorks").front();
    // The whole fetch sends one payload marked complete, not one payload per page.
    EXPECT_EQ(payload["fetchComplete"], true);
    ASSERT_EQ(payload["works"].size(), 120u);
    // Numeric order, not text order: "120" before "35", "35" before "4".
    EXPECT_EQ(payload["works"][0]["id"], "120");
    // Descending from 120 by one per index: index 85 holds 120 − 85 = 35 and index 116 holds 4.
    EXPECT_EQ(payload["works"][85]["id"], "35");
    EXPECT_EQ(payload["works"][116]["id"], "4");
    EXPECT_EQ(payload["works"][119]["id"], "1");
    EXPECT_EQ(payload["works"][0]["name"], "作品120") << "records pass unchanged";
}

TEST_F(HomeCatalogueRequestsTest, APageWithoutWorksEndsTheFetchAsComplete)
{
    // Two scripted replies: works 5 and 12, then code "0" with only a message and no works key.
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(worksPage({5, 12})).once();
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply({{"code", "0"}, {"msg", "没有更多"}}).once();
    const Requests::WorksOutcome outcome = TestEnv::run(requests().getZuopin({}));
    // The reply without works ends the fetch as a complete empty page, not as an error.
    EXPECT_TRUE(outcome.complete);
    ASSERT_EQ(payloadsOf("uploadWorks").size(), 1u);
    // Sorted by id descending, so 12 comes first.
    EXPECT_EQ(payloadsOf("uploadWorks").front()["works"][0]["id"], "12");
}

TEST_F(HomeCatalogueRequestsTest, AWorksReplyThatIsNotAListFailsTheFetchWithoutAPayload)
{
    // Here works is a string, not a list.
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(Json{{"works", "a,b"}}).once();
    // An empty page is queued after it so the fetch has an end either way; the assertions show the
    // string reply still fails the fetch and sends no payload.
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(worksPage({})).once();
    const Requests::WorksOutcome outcome = TestEnv::run(requests().getZuopin({}));
    EXPECT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(payloadsOf("uploadWorks").empty());
}

// A refresh pages without a page or time cap; what stops a server that never stops paging is a
// page that brings nothing new, or more works than any shop has.
struct RefreshWorksCase
{
    const char *name;
    std::vector<std::vector<int>> pages; // answered in turn; the last one for ever when repeatLast
    bool repeatLast;
    std::optional<qint64> maxItems; // in place of the refresh's own bound
    // Expected outcome.complete; when it is true, exactly one uploadWorks payload is expected.
    bool complete;
    // Expected outcome.reason, which is empty for a complete fetch.
    const char *reason;
    // Expected record count of the pages taken: OverlappingPagesGoOn counts 3 + 2 = 5 with work 3
    // twice, while in SamePageForEver the repeated page adds nothing.
    int items;
    // Expected number of allworks requests, with the final empty page included.
    int requests;
};

void PrintTo(const RefreshWorksCase &c, std::ostream *os) { *os << c.name; }

class RefreshWorksFetch : public HomeCatalogueRequestsTest, public ::testing::WithParamInterface<RefreshWorksCase>
{
};

TEST_P(RefreshWorksFetch, EndsOnlyOnAnEmptyPageOrAGuard)
{
    const RefreshWorksCase c = GetParam();
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        // Every page but the last is answered once; with repeatLast the last script has no once()
        // and answers every later request.
        StandinScript &page = standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(worksPage(c.pages[i]));
        if (i + 1 < c.pages.size() || !c.repeatLast)
            page.once();
    }
    Requests::WorksLimits limits = Requests::refreshWorksLimits();
    // The refresh limits set no page cap and no time budget, which the rows below rely on.
    EXPECT_FALSE(limits.maxPages.has_value());
    EXPECT_FALSE(limits.budgetMs.has_value());
    // Only the item bound is overridden, and only for rows that give one.
    if (c.maxItems)
        limits.maxItems = c.maxItems;
    const Requests::WorksOutcome outcome = TestEnv::run(requests().getZuopin(limits));
    EXPECT_EQ(outcome.complete, c.complete);
    EXPECT_EQ(outcome.reason, QString::fromLatin1(c.reason));
    EXPECT_EQ(outcome.items, c.items);
    EXPECT_EQ(standin.requestsFor(QStringLiteral("index"), QStringLiteral("allworks")).size(), c.requests);
    EXPECT_EQ(payloadsOf("uploadWorks").size(), c.complete ? 1u : 0u);
}

// SamePageForEver stops at the second, identical page (no_new_works, 2 requests). In
// OverlappingPagesGoOn, {3, 4} brings 4, so paging goes on to the empty page. With maxItems 4, six
// records after page 2 exceed the bound (item_cap), while exactly four do not, and the empty page
// then completes the fetch.
INSTANTIATE_TEST_SUITE_P(
    Table, RefreshWorksFetch,
    ::testing::Values(RefreshWorksCase{"SamePageForEver", {{1, 2, 3}}, true, std::nullopt, false, "no_new_works", 3, 2},
                      RefreshWorksCase{"OverlappingPagesGoOn", {{1, 2, 3}, {3, 4}, {}}, false, std::nullopt, true, "", 5, 3},
                      RefreshWorksCase{"PastTheItemBound", {{1, 2, 3}, {4, 5, 6}, {}}, false, 4, false, "item_cap", 6, 2},
                      RefreshWorksCase{"UpToTheItemBound", {{1, 2}, {3, 4}, {}}, false, 4, true, "", 4, 3}),
    [](const ::testing::TestParamInfo<RefreshWorksCase> &info) { return std::string(info.param.name); });

// Works that are all refused are a failed reply: an empty list would wipe the shop's works.
TEST_F(HomeCatalogueRequestsTest, WorksThatAreAllRefusedFailTheFetchWithoutAPayload)
{
    // Clears the captured log so the count below sees only this fetch.
    LogCapture::clearMirror();
    // Both records fail the id check: one is a JSON number and one a non-decimal string, the same
    // records BadWorkRecord skips one at a time.
    standin.script(QStringLiteral("index"), QStringLiteral("allworks"))
        .reply(Json{{"code", "1"}, {"works", Json::array({Json{{"id", 7}}, Json{{"id", "7a"}}})}})
        .once();
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(worksPage({})).once();
    const Requests::WorksOutcome outcome = TestEnv::run(requests().getZuopin({}));
    EXPECT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(payloadsOf("uploadWorks").empty());
    // Exactly one refusal line, with both counts at 2.
    EXPECT_EQ(LogCapture::mirrorLinesWith(
                  QStringLiteral("payload_refused event=uploadWorks reason=every_record_refused records=2 refused=2"))
                  .size(),
              1);
}

struct BadRecordCase
{
    const char *name;
    // Inserted at index 1, between works 5 and 12; the warning reports that index.
    Json record;
    const char *loggedId; // how the skipped record's id is written in the warning
};

void PrintTo(const BadRecordCase &c, std::ostream *os) { *os << c.name; }

class BadWorkRecord : public HomeCatalogueRequestsTest, public ::testing::WithParamInterface<BadRecordCase>
{
};

// One broken record costs only itself: the rest of the list is still sent, in order.
TEST_P(BadWorkRecord, IsSkippedWithOneWarningAndTheRestIsSent)
{
    LogCapture::clearMirror();
    // worksPage({5, 12}) gives two good records, and the bad one goes between them at position 1.
    Json page = worksPage({5, 12});
    page["works"].insert(page["works"].begin() + 1, GetParam().record);
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(page).once();
    standin.script(QStringLiteral("index"), QStringLiteral("allworks")).reply(worksPage({})).once();
    const Requests::WorksOutcome outcome = TestEnv::run(requests().getZuopin({}));
    // One bad record neither raises an error nor keeps the fetch from completing.
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_TRUE(outcome.complete);
    ASSERT_EQ(payloadsOf("uploadWorks").size(), 1u);
    const Json sent = payloadsOf("uploadWorks").front()["works"];
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["id"], "12");
    // The order is 12 then 5, by descending id, with the bad record gone.
    EXPECT_EQ(sent[1]["id"], "5");
    const QStringList warnings = LogCapture::mirrorLinesWith(QStringLiteral("[WARN]"));
    // Exactly one [WARN] line for the whole fetch; on failure, all captured warnings are printed.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    // The id is written as JSON writes it: a number bare, a string in quotes, and a missing id as
    // null. A numeric id still counts as id_not_decimal.
    EXPECT_TRUE(warnings.first().contains(
        QStringLiteral("works_record_skipped index=1 reason=id_not_decimal id=%1").arg(QLatin1String(GetParam().loggedId))))
        << warnings.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, BadWorkRecord,
                         ::testing::Values(BadRecordCase{"NumericId", Json{{"id", 7}}, "7"},
                                           BadRecordCase{"IdNotDecimal", Json{{"id", "7a"}}, "\"7a\""},
                                           BadRecordCase{"IdMissing", Json{{"name", "x"}}, "null"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
