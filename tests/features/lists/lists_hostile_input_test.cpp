// Server replies and files of the lists as a proxy or a damaged disk may deliver them: the
// readers never crash and never throw, whatever the types and sizes inside.
#include "commons/net/post_result.h"
#include "features/lists/customer_list_source.h"
#include "features/lists/local_list_store.h"
#include "features/lists/qing_list_data.h"
#include "features/lists/qing_works_index.h"
#include "features/lists/qingdan_result.h"
#include "support/json_fuzz.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// Wraps a raw body as a status-200 reply, parsed the way a reply from the network would be, so
// judge() sees the same pair of raw bytes and parsed object it would get from a real server.
PostResult replyOf(const QByteArray &body)
{
    std::optional<Json> object = parseJson(body);
    // A body that parses as JSON but not as an object, such as an array, a number or a string, is
    // passed on with no parsed object at all, so the reply carries only its bytes.
    if (object && !object->is_object())
        object.reset();
    return PostResult::reply(200, body, std::move(object));
}

// The works seed mixes a numeric id with a text id, and gives one work a cover that is no file
// name, so the mutations start from both id types and both kinds of cover.
const QByteArray kWorks = R"([{"id":7,"name":"作品","title":"婚纱","cover":"1000_a.jpg","imgs":[{"name":"a.jpg"}]},)"
                          R"({"id":"8","name":"外景","cover":"failed"}])";

} // namespace

// A damaged lists file of hundreds of unusable ids costs the log 500 lines and one that counts
// the rest; the usable list is read as ever.
TEST(ListsHostileInput, AFloodOfUnusableListIdsIsNamedFiveHundredTimes)
{
    LogCapture::clearMirror();
    Json lists = Json::array();
    // 700 path-like ids: the first 500 are each logged on their own line and the remaining 200 in
    // one counting line, which the two checks at the end verify.
    for (int i = 0; i < 700; ++i)
        lists.push_back(Json{{"id", "../" + std::to_string(i)}, {"name", "逃逸"}, {"details", Json::array()}});
    lists.push_back(Json{{"id", "1"}, {"name", "甲"}, {"details", Json::array()}});
    // An empty works index, so the one usable list is read with no covers to find.
    const Json items = QingListData::listItems(lists, QingWorksIndex::of(Json::array()), "cover");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["name"], "甲");
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("collect_list_skipped index=")).size(), 500);
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("collect_list_skipped_more count=200")).size(), 1);
}

TEST(ListsFuzz, MutatedListAndCustomerRepliesAreReadSafely)
{
    const QList<QByteArray> seeds = {
        R"({"code":"1","msg":"","list":[{"id":"31","name":"王女士的清单","num":2,"details":[7,"8"],"img_url":"https://x/q.png"}]})",
        R"({"code":"1","total":2,"members":[{"id":5,"name":"王女士","phone":"13800138000"},{"id":"6","name":""}]})",
        R"({"code":"1","member":{"id":5,"name":"王女士","phone":"13800138000"},"id":"99","img_url":"https://x/q.png"})",
        R"({"code":"0","msg":"库存不足"})",
    };
    const std::optional<Json> works = parseJson(kWorks);
    ASSERT_TRUE(works.has_value());
    const QingWorksIndex index = QingWorksIndex::of(*works);
    // 1500 mutations of four seeds: a list reply, a members reply, a single-member reply and a
    // refusal. The calls below are made only to run the readers on every shape; their results are
    // not checked.
    for (const QByteArray &body : JsonFuzz::mutations(seeds, 1500)) {
        const QingdanResult result = QingdanResult::judge(replyOf(body));
        result.outcomeName();
        result.refusalText();
        result.text("img_url");
        result.integer("total");
        result.object("member");
        // Every key is tried on every reply, so the list readers below also receive member entries
        // and detail entries as if they were lists.
        for (const char *key : {"list", "members", "details"}) {
            // A missing key, or one whose value cannot be read as entries, gives nullopt, which is
            // taken here as no entries.
            const QList<Json> entries = result.entries(key).value_or(QList<Json>());
            Json lists = Json::array();
            for (const Json &entry : entries) {
                QingdanResult::textOf(entry, "name");
                QingdanResult::integerOf(entry, "num");
                CustomerListSource::hasDisplayName(entry);
                QingListData::countedTitle(entry);
                lists.push_back(entry);
            }
            EXPECT_TRUE(QingListData::listItems(lists, index, "cover").is_array());
            EXPECT_TRUE(QingListData::detailCards(lists, index, "cover").is_array());
        }
    }
}

TEST(ListsFuzz, MutatedListFilesAndWorksIndexesAreReadSafely)
{
    const QString shopDir = TestEnv::makeDir("lists-fuzz");
    const LocalListStore store(shopDir);
    const QList<QByteArray> listSeeds = {
        R"([{"id":"1700000000000","name":"客户甲","details":["7",8],"collectId":"31"},{"id":1,"name":"乙","details":[]}])",
    };
    for (const QByteArray &content : JsonFuzz::mutations(listSeeds, 400)) {
        TestEnv::writeFile(store.filePath(), content);
        // The backup is removed each round, so no round's damaged bytes can be replaced from a
        // backup written in an earlier round.
        QFile::remove(store.filePath() + ".bak");
        const LocalListResult loaded = TestEnv::run(store.loadLists());
        // addWork runs only on a file that loadLists accepted; showList runs whatever the load
        // reported.
        if (loaded.status == LocalListResult::Status::Ok)
            TestEnv::run(store.addWork("1", "7"));
        TestEnv::run(store.showList("1700000000000"));
    }
    // 2000 mutations of the works seed; decode returns nullopt for an index it cannot use, and
    // workFor is asked only of an index it did return.
    for (const QByteArray &content : JsonFuzz::mutations({kWorks}, 2000, 11)) {
        if (const std::optional<QingWorksIndex> index = QingWorksIndex::decode(content, "cover"))
            index->workFor(Json("7"));
    }
}
