// The works browser's pure steps: work-id texts, the two worker routines and the path check of
// every thumbnail they name.
#include "features/works/art_work_data.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// Builds a work map with the six fields worksFromList keeps. nameF and nameH are always empty, so
// a worker asked for either of those fields finds an empty name; the second test's last check
// relies on that.
Json work(const Json &id, const char *title, const char *name, const char *nameS = "")
{
    return Json{{"id", id}, {"name", name}, {"nameF", ""}, {"nameH", ""}, {"nameS", nameS}, {"title", title}};
}

} // namespace

// Normalizing trims each comma-separated part, drops empty parts and later duplicates, and keeps
// first-seen order. For example, " 3, 5,,3 ,7" splits into "3", "5", "", "3", "7" and comes out as
// "3,5,7". A null value gives an empty text and a number gives its digits.
TEST(ArtWorkData, WorkidsTextsAreTrimmedDeduplicatedAndMerged)
{
    const struct
    {
        Json value;
        const char *expected;
    } cases[] = {
        {" 3, 5,,3 ,7", "3,5,7"}, {Json(), ""}, {"   ", ""}, {12, "12"}, {",,", ""}, {"a,b,a", "a,b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArtWorkData::_normalizeWorkidsString(c.value), QString::fromUtf8(c.expected)) << c.value.dump();
    // Merging normalizes each text and drops ids already seen in earlier ones: "3,5", "5,7", ""
    // and "3,9" give "3,5,7,9".
    EXPECT_EQ(ArtWorkData::_mergeTertiaryWorkidsIterable({"3,5", " 5 ,7", "", "3,9"}), "3,5,7,9");
    // A number and a text id match when the text is the number's exact digits, sign included. The
    // text is not trimmed, so "12 " does not match 12.
    EXPECT_TRUE(artworkIdsEqual(12, "12"));
    EXPECT_FALSE(artworkIdsEqual(12, "12 "));
    EXPECT_TRUE(artworkIdsEqual(-1, "-1"));
}

TEST(ArtWorkData, WorkItemsFollowTheIdsAndArePaddedToWholeRows)
{
    const QString shop = TestEnv::makeDir("shop");
    TestEnv::writeFile(shop + "/imagedatas/7/1000_7_cover.jpg", "jpeg");
    TestEnv::writeFile(shop + "/imagedatas/3/1000_3_tall.jpg", "jpeg");
    // Work 3 has a text id and work 7 a numeric one, yet both match ids from the normalized list.
    // The plain string and the map with a null id match no id, and id 5 has no work at all.
    const Json works = Json::array({work("3", "三", "3_cover.jpg", "3_tall.jpg"), work(7, "七", "7_cover.jpg", "7_tall.jpg"),
                                    "not a map", work(Json(), "无", "x.jpg")});
    // Asks for the nameS cut, five columns to a row, under the shop folder.
    const Json items = ArtWorkData::_artworkHandleDatasWorker(
        {{"workids", toStd(ArtWorkData::_normalizeWorkidsString(" 3, 5,,3 ,7"))}, {"workLists", works}, {"field", "nameS"}, {"columnsPerRow", 5}, {"userPath", toStd(shop)}});
    // Id 5 yields no item, so two works are found, in the order of the ids, and three nulls pad
    // them to one whole row of five.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0]["id"], "3");
    // The url is "1000_" followed by the name in the chosen field. _thumb is the file of that name
    // under imagedatas/<id>/ when that file exists.
    EXPECT_EQ(items[0]["url"], "1000_3_tall.jpg");
    EXPECT_EQ(items[0]["_thumb"], toStd(shop + "/imagedatas/3/1000_3_tall.jpg"));
    // The tall cut is missing for 7: the uploaded cover stands in.
    EXPECT_EQ(items[1]["id"], "7");
    EXPECT_EQ(items[1]["title"], "七");
    EXPECT_EQ(items[1]["_thumb"], toStd(shop + "/imagedatas/7/1000_7_cover.jpg"));
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_TRUE(items[i].is_null());

    Json eight = Json::array();
    QStringList ids;
    for (int i = 1; i <= 8; ++i) {
        eight.push_back(work(i, "w", "c.jpg"));
        ids << QString::number(i);
    }
    // Eight works at four columns fill two rows exactly, so nothing is padded.
    const Json full = ArtWorkData::_artworkHandleDatasWorker(
        {{"workids", toStd(ids.join(','))}, {"workLists", eight}, {"field", "nameF"}, {"columnsPerRow", 4}, {"userPath", ""}});
    EXPECT_EQ(full.size(), 8u);
    EXPECT_TRUE(full[0]["_thumb"].is_null()) << "no folder, no file test";
    EXPECT_EQ(full[0]["url"], "1000_") << "an empty cut leaves the prefix alone";
}

// A name that would leave its folder gets no thumbnail, is never looked for, and is logged once.
TEST(ArtWorkData, RefusedNamesGetNoThumbnailAndOneWarning)
{
    const QString shop = TestEnv::makeDir("shop");
    // This is the file a climbing name could reach; the last check shows it is left as written.
    TestEnv::writeFile(shop + "/x.png", "outside");
    // Category covers are looked up in imagedatas/-7_1, as the second category's thumbnail below
    // shows.
    TestEnv::writeFile(shop + "/imagedatas/-7_1/ok.png", "logo");
    LogCapture::clearMirror();
    const Json works = Json::array({work("../..", "escape", "x.png"), work("9", "nine", "../../../x.png")});
    const Json items = ArtWorkData::_artworkHandleDatasWorker(
        {{"workids", "../..,9"}, {"workLists", works}, {"field", "nameF"}, {"columnsPerRow", 0}, {"userPath", toStd(shop)}});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0]["_thumb"].is_null());
    EXPECT_TRUE(items[1]["_thumb"].is_null());

    // Each category map becomes an item with iscate 1 and its parentid kept, padded here to a row
    // of five.
    const Json cats = ArtWorkData::_artworkHandleDatasCateWorker(
        {{"workLists", Json::array({Json{{"id", 1}, {"nameF", "../../x.png"}, {"title", "坏"}, {"parentid", 41}},
                                    Json{{"id", 2}, {"nameF", "ok.png"}, {"title", "好"}, {"parentid", 41}},
                                    Json{{"id", 3}, {"nameF", ""}, {"title", "无"}, {"parentid", "41"}}})},
         {"field", "nameF"}, {"columnsPerRow", 5}, {"userPath", toStd(shop)}});
    ASSERT_EQ(cats.size(), 5u);
    EXPECT_TRUE(cats[0]["_thumb"].is_null());
    EXPECT_EQ(cats[1]["_thumb"], toStd(shop + "/imagedatas/-7_1/ok.png"));
    EXPECT_EQ(cats[1]["iscate"], 1);
    EXPECT_EQ(cats[1]["parentid"], 41);
    // An empty name also gives no thumbnail, but it is not refused, so it adds no warning.
    EXPECT_TRUE(cats[2]["_thumb"].is_null());

    const QStringList warnings = LogCapture::mirrorLinesWith("[WARN][artwork] thumb_path_refused");
    // There are three refusals, each warned once: the work id "../..", the work name
    // "../../../x.png" and the category name "../../x.png".
    EXPECT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
    EXPECT_EQ(TestEnv::readFile(shop + "/x.png"), "outside");
}

TEST(ArtWorkData, WorksListKeepsTheSixFieldsOfEveryMap)
{
    // Only maps become works; the number and the nested array are skipped.
    const Json list = Json::array({Json{{"id", "1"}, {"name", "a"}, {"url", "u"}, {"title", "t"}}, 5, Json::array()});
    const Json works = ArtWorkData::worksFromList(list);
    ASSERT_EQ(works.size(), 1u);
    // Exactly the six fields are kept, in key order. Missing ones come back as null, and url, not
    // among them, is dropped.
    EXPECT_EQ(works[0].dump(), R"({"id":"1","name":"a","nameF":null,"nameH":null,"nameS":null,"title":"t"})");
    // A value that is not an array gives no works.
    EXPECT_TRUE(ArtWorkData::worksFromList(Json::object()).empty());
}
