// The record check of the catalogue: what it refuses of a record, and what a file's list keeps.
#include "data/catalogue_record_check.h"

#include <gtest/gtest.h>

namespace {

using Kind = CatalogueRecordCheck::Kind;

struct RecordCase
{
    const char *what;
    Kind kind;
    Json record;
    const char *refusal; // nullptr when the record passes
};

void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.what; }

class RecordRefusal : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(RecordRefusal, NamesWhatIsWrongOrLetsTheRecordThrough)
{
    const RecordCase &c = GetParam();
    const std::optional<QString> refusal = CatalogueRecordCheck::refusal(c.kind, c.record);
    if (c.refusal)
        EXPECT_EQ(refusal.value_or(QStringLiteral("<passed>")), QString::fromLatin1(c.refusal));
    else
        EXPECT_FALSE(refusal) << refusal->toStdString();
}

const Json kEntry{{"id", "12"}, {"title", "夏日"}, {"cover_webp", "https://cdn.example/a/b.jpg"}, {"images_webps", ""}};

Json with(Json record, const char *key, Json value)
{
    record[key] = std::move(value);
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RecordRefusal,
    ::testing::Values(
        RecordCase{"a good entry", Kind::aboutUsReply, kEntry, nullptr},
        RecordCase{"numbers where the server may send them", Kind::aboutUsReply,
                   with(with(kEntry, "id", 12), "title", 2024), nullptr},
        RecordCase{"null and absent fields", Kind::aboutUsReply, Json{{"id", nullptr}}, nullptr},
        RecordCase{"an empty id", Kind::packageReply, Json{{"id", ""}, {"name", "x"}}, nullptr},
        RecordCase{"not a record", Kind::aboutUsReply, Json::array({"12"}), "not_an_object"},
        RecordCase{"a title that is an object", Kind::aboutUsReply, with(kEntry, "title", Json{{"x", "y"}}), "title_not_text"},
        RecordCase{"a name that is a list", Kind::xinpinReply, Json{{"id", "1"}, {"name", Json::array()}}, "name_not_text"},
        RecordCase{"an id that is a path", Kind::aboutUsReply, with(kEntry, "id", "../../x"), "id_unsafe"},
        RecordCase{"an id with a line break", Kind::filmReply, Json{{"id", "12\nx"}}, "id_unsafe"},
        RecordCase{"an id of two dots", Kind::worksReply, Json{{"id", ".."}}, "id_unsafe"},
        RecordCase{"an id longer than any real one", Kind::worksReply, Json{{"id", std::string(65, '7')}}, "id_too_long"},
        RecordCase{"an id of the longest length", Kind::worksReply, Json{{"id", std::string(64, '7')}}, nullptr},
        RecordCase{"a store id that is a path", Kind::storeReply, Json{{"storeid", "a/b"}, {"storename", "店"}}, "storeid_unsafe"},
        RecordCase{"a video name that is a path", Kind::filmReply, Json{{"id", "1"}, {"videotitle", "../v.mp4"}}, "videotitle_unsafe"},
        RecordCase{"an address over two lines", Kind::worksReply, Json{{"id", "1"}, {"cover_webp", "https://a/b.jpg\nx"}},
                   "cover_webp_not_one_line"},
        RecordCase{"an address of runaway length", Kind::worksReply,
                   Json{{"id", "1"}, {"videourl", std::string(CatalogueRecordCheck::kMaxAddressBytes + 1, 'a')}},
                   "videourl_too_long"},
        RecordCase{"a stored name that is a path", Kind::entryListFile, Json{{"id", "1"}, {"url1000", "1000_../x.jpg"}},
                   "url1000_unsafe"},
        RecordCase{"the stored names of a failed download and of an address without a slash", Kind::entryListFile,
                   Json{{"id", "1"}, {"url1000", "failed"}, {"url2250", "2250_"}}, nullptr},
        RecordCase{"a store's items that are no list", Kind::priceFile, Json{{"storeid", 3}, {"taocans", "x"}}, "taocans_not_a_list"},
        RecordCase{"a work's video that is no record", Kind::worksDetailsFile, Json{{"id", "1"}, {"video", "v.mp4"}},
                   "video_not_an_object"},
        RecordCase{"a work's video named by a path", Kind::worksDetailsFile,
                   Json{{"id", "1"}, {"video", Json{{"videoname", "a/b.mp4"}}}}, "video.videoname_unsafe"},
        RecordCase{"a shop type with a name that is an object", Kind::shopType, Json{{"id", "7"}, {"name", Json{{"x", "y"}}}},
                   "name_not_text"},
        RecordCase{"a category's work ids with a path among them", Kind::shopTypeTree,
                   Json{{"id", 4}, {"name", "婚纱"}, {"workids", "108, ../x ,107"}}, "workids_unsafe"},
        RecordCase{"a category's work ids with blanks and empty pieces", Kind::shopTypeTree,
                   Json{{"id", 4}, {"name", "婚纱"}, {"workids", " 108,, 107 ,"}}, nullptr},
        RecordCase{"a category whose children are no list", Kind::shopTypeTree, Json{{"id", 4}, {"child", Json{{"id", 5}}}},
                   "child_not_a_list"},
        RecordCase{"a category cover named by a path", Kind::shopTypeTree, Json{{"id", 4}, {"shop_logoname", "/etc/x.png"}},
                   "shop_logoname_unsafe"}));

// A file's list keeps its good records in order, and of each the good nested records: a store
// keeps its good packages, a category its good children at any depth.
TEST(CatalogueRecordCheckTest, AFileKeepsItsGoodRecordsAndTheirGoodNestedRecords)
{
    Json stores = Json::parse(R"([
        {"storeid":"1","storename":"城东店","taocans":[{"id":"../x","title":"a"},{"id":"31","title":"b"}]},
        {"storeid":"2","storename":{"x":"y"},"taocans":[]},
        {"storeid":3,"storename":"城西店","taocans":[{"id":"32","title":"c","details":[{"name":"a\nb"},{"name":"d.jpg"}]}]}])");
    std::vector<std::pair<std::size_t, QString>> refused;
    const auto outcome = CatalogueRecordCheck::keepAccepted(Kind::priceFile, stores, [&](std::size_t index, const QString &reason) {
        refused.emplace_back(index, reason);
    });
    EXPECT_EQ(outcome.records, 3u);
    EXPECT_EQ(outcome.refused, 1u);
    EXPECT_EQ(stores, Json::parse(R"([
        {"storeid":"1","storename":"城东店","taocans":[{"id":"31","title":"b"}]},
        {"storeid":3,"storename":"城西店","taocans":[{"id":"32","title":"c","details":[{"name":"d.jpg"}]}]}])"));
    const std::vector<std::pair<std::size_t, QString>> expected = {
        {0, QStringLiteral("taocans[0].id_unsafe")},
        {1, QStringLiteral("storename_not_text")},
        {2, QStringLiteral("taocans[0].details[0].name_unsafe")}};
    EXPECT_EQ(refused, expected);

    Json tree = Json::parse(R"([{"id":4,"name":"婚纱","child":[
        {"id":41,"name":"外景","child":[{"id":"../x","name":"a"},{"id":412,"name":"b","workids":"9"}]},
        {"id":42,"name":{"x":"y"}}]}])");
    EXPECT_TRUE(CatalogueRecordCheck::keepFileRecords(Kind::shopTypeTree, tree));
    EXPECT_EQ(tree, Json::parse(R"([{"id":4,"name":"婚纱","child":[
        {"id":41,"name":"外景","child":[{"id":412,"name":"b","workids":"9"}]}]}])"));
}

// A file is refused whole when it is no list of records or when every record of it is refused;
// an empty list is an empty section.
TEST(CatalogueRecordCheckTest, AFileOfNothingButRefusedRecordsIsRefused)
{
    const struct
    {
        const char *text;
        bool accepted;
    } cases[] = {{"[]", true},
                 {R"([{"id":"1","title":"a"},{"id":"../x","title":"b"}])", true},
                 {R"([{"id":"../x","title":"a"},{"id":"2","title":{"x":"y"}}])", false},
                 {R"([{"id":"1","title":"a"},3])", false},
                 {R"({"id":"1","title":"a"})", false}};
    for (const auto &c : cases) {
        Json value = Json::parse(c.text);
        EXPECT_EQ(CatalogueRecordCheck::keepFileRecords(Kind::entryListFile, value), c.accepted) << c.text;
    }
}

} // namespace
