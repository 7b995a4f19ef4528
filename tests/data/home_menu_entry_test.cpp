/*
 * Checks how HomeMenuEntry::fromJson and ShopTypeEntry::fromJson treat JSON input: which value
 * types each key family accepts or rejects, what the error text names on rejection, and what the
 * parsed record keeps. A table of ParseCase rows drives the type checks. Further tests read back
 * texts, show flags and shop types. The last test checks the serialised form of a shop type, which
 * writes nulls for absent fields.
 */
#include "data/home_menu_entry.h"

#include <gtest/gtest.h>

namespace {

Json parse(const char *text) { return Json::parse(text); }

// One table row. The name labels the failures of that row through SCOPED_TRACE.
struct ParseCase
{
    const char *name;
    const char *json;
    bool ok;
    const char *errorMentions; // for a rejected map: the key the error names
};

} // namespace

TEST(HomeMenuEntry, AcceptsTheRightTypesAndRejectsAnyWrongOne)
{
    // Each key family has one accepted type. Title keys take text. name_showN flags take whole
    // numbers only, so 1 passes while "1" and 1.0 fail. shop_type must be a list of maps whose id
    // is text. Keys that are dropped, such as bannertype or name_show6, are still type-checked
    // before they are dropped.
    const ParseCase cases[] = {
        {"empty map", R"({})", true, ""},
        {"nulls count as absent", R"({"name1":null,"name_show1":null,"shop_type":null})", true, ""},
        {"show flag as number", R"({"name_show1":1})", true, ""},
        {"dropped keys with text values", R"({"bannertype":"1","index_video":"a.mp4","name6":"VR","name_show6":1})", true, ""},
        {"unknown keys ignored", R"({"whatever":[1,2]})", true, ""},
        {"show flag as text", R"({"name_show1":"1"})", false, "name_show1"},
        {"show flag as real", R"({"name_show2":1.0})", false, "name_show2"},
        {"title as number", R"({"name3":3})", false, "name3"},
        {"sub-menu flag as number", R"({"name_b_show21":1})", false, "name_b_show21"},
        {"dropped bannertype as number", R"({"bannertype":0})", false, "bannertype"},
        {"dropped name_show6 as text", R"({"name_show6":"1"})", false, "name_show6"},
        {"shop_type not a list", R"({"shop_type":{"id":"1"}})", false, "shop_type"},
        {"shop_type element not a map", R"({"shop_type":["x"]})", false, "shop_type"},
        {"shop_type numeric id", R"({"shop_type":[{"id":12,"name":"a"}]})", false, "id"},
        {"not a map at all", R"([1,2])", false, "map"},
    };
    for (const ParseCase &c : cases) {
        // SCOPED_TRACE adds the row's name to any failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        QString error;
        const auto entry = HomeMenuEntry::fromJson(parse(c.json), &error);
        EXPECT_EQ(entry.has_value(), c.ok);
        // A successful parse must leave the error empty. A failed one must name the offending key,
        // or "map" when the top level is not an object.
        if (c.ok)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(QLatin1String(c.errorMentions))) << error.toStdString();
    }
}

TEST(HomeMenuEntry, KeepsTheMenuFieldsAndShopTypesInOrder)
{
    // Mixes top-level keys and sub-menu keys. name_showN values stay numbers and come back through
    // name_show(n). name_b_show values are text, as "1" and "0" show, and come back through
    // text().
    const auto entry = HomeMenuEntry::fromJson(parse(R"({
        "name1":"关于我们","name_e1":"ABOUT US","name_show1":1,"name_show3":0,
        "name_b":"儿童","name_b_show":"1","name_b16":"十六","name_b_show16":"0","name_b40":"四十",
        "bannertype":"2",
        "shop_type":[{"id":"12","name":"推荐","sort":"7","englishname":"HOT"},{"id":"13"}]})"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->text("name1"), "关于我们");
    EXPECT_EQ(entry->text("name_e1"), "ABOUT US");
    EXPECT_EQ(entry->name_show(1), 1);
    EXPECT_EQ(entry->name_show(3), 0);
    // name_show2 is absent from the input, so the accessor returns no value rather than zero.
    EXPECT_FALSE(entry->name_show(2).has_value());
    EXPECT_EQ(entry->text("name_b_show"), "1");
    EXPECT_EQ(entry->text("name_b16"), "十六");
    EXPECT_EQ(entry->text("name_b40"), "四十");
    EXPECT_FALSE(entry->text("name_b21").has_value());
    EXPECT_FALSE(entry->text("bannertype").has_value()); // checked, then dropped
    ASSERT_TRUE(entry->shop_type.has_value());
    // The list keeps its input order. The second element has only an id, so its other fields are
    // empty optionals.
    ASSERT_EQ(entry->shop_type->size(), 2);
    EXPECT_EQ(entry->shop_type->at(0).sort, "7");
    EXPECT_EQ(entry->shop_type->at(0).englishname, "HOT");
    EXPECT_EQ(entry->shop_type->at(1).id, "13");
    EXPECT_FALSE(entry->shop_type->at(1).name.has_value());
    // textKeys() fixes the set of keys that text() can return, and this count pins that set at 70.
    EXPECT_EQ(HomeMenuEntry::textKeys().size(), 70);
}

TEST(HomeMenuEntry, MapWithoutMenuKeysGivesAnAllAbsentRecord)
{
    // Keys outside the menu schema are ignored, so a response envelope like this one parses to an
    // entry with nothing set.
    const auto entry = HomeMenuEntry::fromJson(parse(R"({"code":"1","msg":"ok"})"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->texts.isEmpty());
    EXPECT_TRUE(entry->showFlags.isEmpty());
    EXPECT_FALSE(entry->shop_type.has_value());
}

TEST(ShopTypeEntry, ParsesTextFieldsAndSerialisesWithNulls)
{
    // The input lists its keys in a different order from the expected output, which shows that
    // toJson writes id, name, sort and englishname in a fixed order.
    const auto full = ShopTypeEntry::fromJson(parse(R"({"englishname":"HOT","sort":"7","name":"推荐","id":"12"})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(dumpJson(full->toJson()), QStringLiteral(R"({"id":"12","name":"推荐","sort":"7","englishname":"HOT"})"));

    const auto partial = ShopTypeEntry::fromJson(parse(R"({"id":"3","name":"a"})"));
    ASSERT_TRUE(partial.has_value());
    // Absent fields are written as explicit nulls instead of being left out.
    EXPECT_EQ(dumpJson(partial->toJson()), QStringLiteral(R"({"id":"3","name":"a","sort":null,"englishname":null})"));

    QString error;
    // A numeric sort is refused and the error names it. An input that is not a map is refused as
    // well.
    EXPECT_FALSE(ShopTypeEntry::fromJson(parse(R"({"sort":7})"), &error).has_value());
    EXPECT_TRUE(error.contains("sort"));
    EXPECT_FALSE(ShopTypeEntry::fromJson(parse(R"("text")")).has_value());
}
