// The record check of the catalogue: what it refuses of a record, and what a file's list keeps.
#include "data/catalogue_record_check.h"

#include <gtest/gtest.h>

namespace {

using Kind = CatalogueRecordCheck::Kind;

// One parameter row: the record of a given kind and the first word of the refusal expected for it.
struct RecordCase
{
    const char *what;
    Kind kind;
    Json record;
    const char *refusal; // nullptr when the record passes
};

// Lets gtest name each parameter by its label instead of dumping the struct's bytes.
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.what; }

class RecordRefusal : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(RecordRefusal, NamesWhatIsWrongOrLetsTheRecordThrough)
{
    const RecordCase &c = GetParam();
    const std::optional<QString> refusal = CatalogueRecordCheck::refusal(c.kind, c.record);
    // Only the first word is compared; value_or turns a record that passed into the readable text
    // "<passed>" in the failure.
    if (c.refusal) // what is wrong; the refused value follows it
        EXPECT_EQ(refusal.value_or(QStringLiteral("<passed>")).section(u' ', 0, 0), QString::fromLatin1(c.refusal));
    else
        EXPECT_FALSE(refusal) << refusal->toStdString();
}

// A record that passes; the cases below build variants of it through with().
const Json kEntry{{"id", "12"}, {"title", "夏日"}, {"cover_webp", "https://cdn.example/a/b.jpg"}, {"images_webps", ""}};

// Takes the record by value, so kEntry itself is never changed.
Json with(Json record, const char *key, Json value)
{
    record[key] = std::move(value);
    return record;
}

// The rows show the limits: numbers and nulls pass where text is expected, an id of 64 characters
// passes and one of 65 fails, a store id may hold slashes because it names no file but is still
// bound in length, "failed" and "2250_" pass as stored names, false and empty values pass as empty
// lists, and a leaf category may mark its missing children with "", false or an empty object.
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
        RecordCase{"a store id, which names no file", Kind::storeReply, Json{{"storeid", "a/b"}, {"storename", "店"}}, nullptr},
        RecordCase{"a store id that is an object", Kind::filmFile, Json{{"storeid", Json{{"x", 1}}}}, "storeid_not_text"},
        RecordCase{"a store id of the longest length, in any characters", Kind::priceFile,
                   Json{{"storeid", "店/" + std::string(60, '\\')}}, nullptr},
        RecordCase{"a store id longer than any real one", Kind::storeReply, Json{{"storeid", std::string(65, '7')}},
                   "storeid_too_long"},
        RecordCase{"a store id of a megabyte in a file", Kind::filmFile, Json{{"storeid", std::string(1'000'000, '1')}},
                   "storeid_too_long"},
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
        RecordCase{"a store's items that are a number", Kind::filmFile, Json{{"storeid", 3}, {"mvs", 5}}, "mvs_not_a_list"},
        RecordCase{"a work's photos that are true", Kind::worksDetailsFile, Json{{"id", "1"}, {"details", true}}, "details_not_a_list"},
        RecordCase{"a store's items in an empty form", Kind::priceFile, Json{{"storeid", 3}, {"taocans", false}}, nullptr},
        RecordCase{"a work's video that is no record", Kind::worksDetailsFile, Json{{"id", "1"}, {"video", "v.mp4"}},
                   "video_not_an_object"},
        RecordCase{"a work's video named by a path", Kind::worksDetailsFile,
                   Json{{"id", "1"}, {"video", Json{{"videoname", "a/b.mp4"}}}}, "video.videoname_unsafe"},
        RecordCase{"a shop type with a name that is an object", Kind::shopType, Json{{"id", "7"}, {"name", Json{{"x", "y"}}}},
                   "name_not_text"},
        RecordCase{"a category's work ids with a path among them, which its readers pass over", Kind::shopTypeTree,
                   Json{{"id", 4}, {"name", "婚纱"}, {"workids", "108, ../x ,107"}}, nullptr},
        RecordCase{"a category's work ids that are a list", Kind::shopTypeTree,
                   Json{{"id", 4}, {"workids", Json::array({"108"})}}, "workids_not_text"},
        RecordCase{"a leaf marked by an empty text", Kind::shopTypeTree, Json{{"id", 4}, {"child", ""}}, nullptr},
        RecordCase{"a leaf marked by false", Kind::shopTypeTree, Json{{"id", 4}, {"child", false}}, nullptr},
        RecordCase{"a leaf marked by an empty object", Kind::shopTypeTree, Json{{"id", 4}, {"child", Json::object()}}, nullptr},
        RecordCase{"children that are a number", Kind::shopTypeTree, Json{{"id", 4}, {"child", 3}}, "child_not_a_list"},
        RecordCase{"children that are true", Kind::shopTypeTree, Json{{"id", 4}, {"child", true}}, "child_not_a_list"},
        RecordCase{"children that are a text", Kind::shopTypeTree, Json{{"id", 4}, {"child", "41"}}, "child_not_a_list"},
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
    // Store 1 loses only its bad package, store 2 is refused for its name, and store 3 loses only
    // one nested detail.
    Json stores = Json::parse(R"([
        {"storeid":"1","storename":"城东店","taocans":[{"id":"../x","title":"a"},{"id":"31","title":"b"}]},
        {"storeid":"2","storename":{"x":"y"},"taocans":[]},
        {"storeid":3,"storename":"城西店","taocans":[{"id":"32","title":"c","details":[{"name":"a\nb"},{"name":"d.jpg"}]}]}])");
    std::vector<std::pair<std::size_t, QString>> refused;
    // The callback gets the index of the top-level record and a reason whose path names the nested
    // field.
    const auto outcome = CatalogueRecordCheck::keepAccepted(Kind::priceFile, stores, [&](std::size_t index, const QString &reason) {
        refused.emplace_back(index, reason);
    });
    // records counts the stores read; refused counts only the ones dropped whole, not the nested
    // records dropped inside the kept ones.
    EXPECT_EQ(outcome.records, 3u);
    EXPECT_EQ(outcome.refused, 1u);
    EXPECT_EQ(stores, Json::parse(R"([
        {"storeid":"1","storename":"城东店","taocans":[{"id":"31","title":"b"}]},
        {"storeid":3,"storename":"城西店","taocans":[{"id":"32","title":"c","details":[{"name":"d.jpg"}]}]}])"));
    // Indexes are positions in the input, not after removal: store 3 is still reported at index 2.
    const std::vector<std::pair<std::size_t, QString>> expected = {
        {0, QStringLiteral("taocans[0].id_unsafe value=../x")},
        {1, QStringLiteral("storename_not_text value={\"x\":\"y\"}")},
        {2, QStringLiteral("taocans[0].details[0].name_unsafe value=a\\nb")}};
    EXPECT_EQ(refused, expected);

    // Child 41 keeps its good child 412 and loses "../x"; child 42 is dropped for its object name.
    Json tree = Json::parse(R"([{"id":4,"name":"婚纱","child":[
        {"id":41,"name":"外景","child":[{"id":"../x","name":"a"},{"id":412,"name":"b","workids":"9"}]},
        {"id":42,"name":{"x":"y"}}]}])");
    // True because records remain after the bad nested ones are taken out.
    EXPECT_TRUE(CatalogueRecordCheck::keepFileRecords(Kind::shopTypeTree, tree));
    EXPECT_EQ(tree, Json::parse(R"([{"id":4,"name":"婚纱","child":[
        {"id":41,"name":"外景","child":[{"id":412,"name":"b","workids":"9"}]}]}])"));
}

// A file is refused whole when it is no list of records or when every record of it is refused;
// an empty list is an empty section.
TEST(CatalogueRecordCheckTest, AFileOfNothingButRefusedRecordsIsRefused)
{
    // An empty list and a list with some good records are accepted; a list whose records are all
    // refused, a list holding a non-record such as 3, and a bare object are not.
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

// A record whose nested list held records and lost them all is refused with them, level by level,
// and a file left with no record gives way to its backup; one good child keeps its owner.
TEST(CatalogueRecordCheckTest, ARecordThatLostEveryNestedRecordIsRefusedToo)
{
    // Record 1 loses child[0], its child 12 loses its only child and goes too, and so record 1 has
    // lost every child; record 2 keeps child 22; record 3's empty child list never held records,
    // so it stays.
    Json tree = Json::parse(R"([
        {"id":1,"name":"婚纱","child":[{"id":"../../x","child":[]},{"id":12,"child":[{"id":"a/b"}]}]},
        {"id":2,"name":"写真","child":[{"id":"../../x"},{"id":22,"workids":"7"}]},
        {"id":3,"name":"百天","child":[]}])");
    std::vector<std::pair<std::size_t, QString>> refused;
    const auto outcome = CatalogueRecordCheck::keepAccepted(Kind::shopTypeTree, tree, [&](std::size_t index, const QString &reason) {
        refused.emplace_back(index, reason);
    });
    // Three records read and only the first refused whole; the nested refusals are reported but
    // not counted.
    EXPECT_EQ(outcome.records, 3u);
    EXPECT_EQ(outcome.refused, 1u);
    EXPECT_EQ(tree, Json::parse(R"([{"id":2,"name":"写真","child":[{"id":22,"workids":"7"}]},{"id":3,"name":"百天","child":[]}])"));
    // The reasons come innermost first: child 12 is refused before the record that held it.
    const std::vector<std::pair<std::size_t, QString>> expected = {
        {0, QStringLiteral("child[0].id_unsafe value=../../x")},
        {0, QStringLiteral("child[1].child[0].id_unsafe value=a/b")},
        {0, QStringLiteral("child[1].child_every_record_refused")},
        {0, QStringLiteral("child_every_record_refused")},
        {1, QStringLiteral("child[0].id_unsafe value=../../x")}};
    EXPECT_EQ(refused, expected);

    // Both records lose their only child, so no record remains and the file is refused.
    Json everyChildRefused = Json::parse(R"([{"id":1,"child":[{"id":"../../x"}]},{"id":2,"child":[{"id":"../../y"}]}])");
    EXPECT_FALSE(CatalogueRecordCheck::keepFileRecords(Kind::shopTypeTree, everyChildRefused));
    // The only store lost its only package, so it is refused and the file with it.
    Json stores = Json::parse(R"([{"storeid":"1","taocans":[{"id":"../x"}]}])");
    EXPECT_FALSE(CatalogueRecordCheck::keepFileRecords(Kind::priceFile, stores));
}

// A category with works of its own stays when its every sub-category is refused: its readers show
// its own works under its tab. Work ids none of which is usable are nothing of its own.
TEST(CatalogueRecordCheckTest, ACategoryWithWorksOfItsOwnOutlivesItsChildren)
{
    // Category 1 still has usable ids 101 and 102; category 2's pieces are all unusable, so it has
    // no works of its own.
    Json tree = Json::parse(R"([
        {"id":1,"name":"婚纱","workids":"x/, 101 ,102","child":[{"id":"../../x"},{"id":"a/b"}]},
        {"id":2,"name":"写真","workids":"../y,z\\w","child":[{"id":"../../x"}]}])");
    std::vector<QString> refused;
    // Only the reasons are kept here; the index is ignored.
    const auto outcome = CatalogueRecordCheck::keepAccepted(Kind::shopTypeTree, tree,
                                                            [&](std::size_t, const QString &reason) { refused.push_back(reason); });
    EXPECT_EQ(outcome.refused, 1u);
    // The survivor keeps an emptied child list, and its workids text is left as written, bad piece
    // included.
    EXPECT_EQ(tree, Json::parse(R"([{"id":1,"name":"婚纱","workids":"x/, 101 ,102","child":[]}])"));
    ASSERT_FALSE(refused.empty());
    // The last reason is category 2's, refused because every one of its children was refused.
    EXPECT_EQ(refused.back(), QStringLiteral("child_every_record_refused"));
    Json file = Json::parse(R"([{"id":1,"workids":"7","child":[{"id":"../../x"}]}])");
    EXPECT_TRUE(CatalogueRecordCheck::keepFileRecords(Kind::shopTypeTree, file));
    // The child list becomes an empty array rather than being removed.
    EXPECT_EQ(file[0]["child"], Json::array());
}

// A refused value is named as a log line shows it: a runaway one by its start, a control
// character written out.
TEST(CatalogueRecordCheckTest, AReasonNamesTheRefusedValue)
{
    const std::optional<QString> runaway = CatalogueRecordCheck::refusal(Kind::worksReply, Json{{"id", std::string(100000, '7')}});
    ASSERT_TRUE(runaway);
    // A refused value is cut to its first 255 characters, followed by an ellipsis.
    EXPECT_EQ(*runaway, QStringLiteral("id_too_long value=") + QString(255, u'7') + QStringLiteral("…"));
    // A tab in the value is written out as a backslash and t.
    EXPECT_EQ(CatalogueRecordCheck::refusal(Kind::filmReply, Json{{"id", "12\tx"}}), QStringLiteral("id_unsafe value=12\\tx"));
}

// A record the sync is about to write is held to its file's rules, and an image name it keeps bare
// to the length that its longest size prefix still leaves; a file that holds a longer one (from an
// earlier version) is read as before.
TEST(CatalogueRecordCheckTest, AWrittenImageNameLeavesRoomForItsSizePrefix)
{
    // 250 characters plus a five-character prefix such as "2250_" makes 255, the length the stored
    // url fields below may use in full.
    const std::string fits(250, 'n');
    const std::string tooLongBehindAPrefix(251, 'n');
    const auto detail = [](const std::string &name) { return Json{{"name", name}, {"url", "a/b.jpg"}, {"width", "1"}}; };
    EXPECT_EQ(CatalogueRecordCheck::writtenRefusal(Kind::detailImageFile, detail(fits)), std::nullopt);
    EXPECT_EQ(CatalogueRecordCheck::writtenRefusal(Kind::detailImageFile, detail(tooLongBehindAPrefix)).value_or("").section(u' ', 0, 0),
              QStringLiteral("name_too_long"));
    // The reason path names the nested field, and it names the image name rather than the
    // 255-character video name.
    const Json video = Json{{"id", "7"}, {"video", Json{{"imagename", tooLongBehindAPrefix}, {"videoname", std::string(255, 'v')}}}};
    EXPECT_EQ(CatalogueRecordCheck::writtenRefusal(Kind::worksDetailsFile, video).value_or("").section(u' ', 0, 0),
              QStringLiteral("video.imagename_too_long"));
    // Stored names that carry their prefix, and names kept without one, may use the whole length.
    EXPECT_EQ(CatalogueRecordCheck::writtenRefusal(Kind::priceDetailFile, Json{{"url2250", std::string(255, 'n')}}), std::nullopt);
    // Stored names with their prefix may reach 255 characters, as the url2250 row shows, but not
    // 256.
    EXPECT_EQ(CatalogueRecordCheck::writtenRefusal(Kind::pricePackageFile, Json{{"url1000", std::string(256, 'n')}}).value_or("").section(u' ', 0, 0),
              QStringLiteral("url1000_too_long"));
    // Written records are held to the file's rules, not the reply's.
    EXPECT_EQ(CatalogueRecordCheck::writtenRefusal(Kind::priceDetailFile, Json{{"width", Json{{"x", 1}}}}).value_or("").section(u' ', 0, 0),
              QStringLiteral("width_not_text"));

    // Reading is looser: a file holding a 251-character name is kept unchanged.
    Json file = Json::array({Json{{"id", "1"}, {"details", Json::array({detail(tooLongBehindAPrefix)})}}});
    const Json before = file;
    EXPECT_TRUE(CatalogueRecordCheck::keepFileRecords(Kind::entryDetailsFile, file));
    EXPECT_EQ(file, before);
    Json written = Json::array({detail(fits), detail(tooLongBehindAPrefix)});
    std::vector<std::size_t> refused;
    // Only the too-long record is dropped, and its index is reported.
    CatalogueRecordCheck::keepWritable(Kind::detailImageFile, written, [&](std::size_t index, const QString &) { refused.push_back(index); });
    EXPECT_EQ(written, Json::array({detail(fits)}));
    EXPECT_EQ(refused, std::vector<std::size_t>{1});
}

// The readers of a category's work ids pass over a piece that is no id and keep the rest.
TEST(CatalogueRecordCheckTest, WorkIdsLeaveOutWhatIsNoId)
{
    // Pieces are trimmed; empty pieces, paths, pieces with line breaks and the repeated 108 are
    // dropped, and the first order is kept.
    EXPECT_EQ(CatalogueRecordCheck::workIds(Json(" 108, ../x ,107,,108, a\nb, 7 ")), (QStringList{"108", "107", "7"}));
    // A piece of 65 characters is longer than an id may be and is passed over.
    EXPECT_EQ(CatalogueRecordCheck::workIds(Json(std::string(65, '9') + ",5")), QStringList{"5"});
    // A number is read as one id in text form.
    EXPECT_EQ(CatalogueRecordCheck::workIds(Json(12)), QStringList{"12"});
    EXPECT_TRUE(CatalogueRecordCheck::workIds(Json()).isEmpty());
    // A runaway piece is passed over and named cut, beside ids kept whole.
    Json tree = Json::array({Json{{"id", 4}, {"workids", " 3,\t" + std::string(20'000'000, '8') + " ,4"}}});
    QStringList named;
    // The third argument is left empty; the fourth receives notes about passed-over pieces while
    // the record itself is kept.
    CatalogueRecordCheck::keepAccepted(Kind::shopTypeTree, tree, {}, [&](std::size_t, const QString &reason) { named << reason; });
    ASSERT_EQ(named.size(), 1);
    // The runaway piece is named by its first 255 characters and an ellipsis.
    EXPECT_EQ(named.front(), QStringLiteral("workids_piece_unsafe value=") + QString(255, u'8') + QStringLiteral("…"));
    // The stored text is untouched, and the reader still yields 3 and 4, the tab trimmed away.
    EXPECT_EQ(CatalogueRecordCheck::workIds(tree[0]["workids"]), (QStringList{"3", "4"}));
}

} // namespace
