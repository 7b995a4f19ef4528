/*
 * Covers parseJson, dumpJson and jsonString. Key order and the integer or float kind of numbers
 * survive a round trip, and broken or empty input gives no value. Input nested deeper than
 * kJsonMaxDepth is refused with exactly one warning. A fuzz test requires parseJson to accept
 * exactly what both the depth check and Json::accept accept. A last test builds a 100,000-level
 * value in code and checks that releasing it completes.
 */
#include "commons/json_depth.h"
#include "commons/json_util.h"
#include "support/json_fuzz.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

TEST(JsonUtil, KeepsKeyOrderAndNumberKinds)
{
    const auto value = parseJson(QStringLiteral(R"({"b":1,"a":13.0,"c":"文字"})"));
    ASSERT_TRUE(value.has_value());
    // 13.0 stays 13.0 and 1 stays 1, and the keys keep their order b, a, c instead of being
    // sorted.
    EXPECT_EQ(dumpJson(*value), QStringLiteral(R"({"b":1,"a":13.0,"c":"文字"})"));
}

TEST(JsonUtil, BrokenTextIsNoValue)
{
    EXPECT_FALSE(parseJson(QStringLiteral("{\"a\":")).has_value());
    EXPECT_FALSE(parseJson(QByteArray()).has_value());
}

TEST(JsonUtil, TextFormOfValues)
{
    const Json obj = Json::parse(R"({"code":1,"s":"2001","n":null,"f":true})");
    // Numbers and booleans come back in text form; a null or missing key yields the given
    // fallback.
    EXPECT_EQ(jsonString(obj, "code"), "1");
    EXPECT_EQ(jsonString(obj, "s"), "2001");
    EXPECT_EQ(jsonString(obj, "n", "x"), "x");
    EXPECT_EQ(jsonString(obj, "missing", "y"), "y");
    EXPECT_EQ(jsonString(obj, "f"), "true");
}

TEST(JsonUtil, NestingBeyondTheLimitIsRefusedAndLoggedOnce)
{
    struct Case
    {
        const char *what;
        QByteArray text;
        bool parsed;
    };
    // Depth exactly kJsonMaxDepth parses and one level more is refused. The string cases check
    // that the depth scan skips string contents and does not take an escaped quote as the end of a
    // string.
    const Case cases[] = {
        {"arrays at the limit", JsonFuzz::nested(kJsonMaxDepth), true},
        {"objects at the limit", JsonFuzz::nested(kJsonMaxDepth, true), true},
        {"one level more", JsonFuzz::nested(kJsonMaxDepth + 1), false},
        {"100,000 levels of arrays", JsonFuzz::nested(100000), false},
        {"100,000 levels of objects", JsonFuzz::nested(100000, true), false},
        // Brackets inside strings, escaped quotes included, are text, not nesting.
        {"brackets in a string", "[\"" + QByteArray(5000, '[') + "\\\"" + QByteArray(5000, '{') + "\"]", true},
        {"deep after an escaped quote", "[\"\\\"\"," + JsonFuzz::nested(5000) + "]", false},
    };
    for (const Case &c : cases) {
        LogCapture::clearMirror();
        EXPECT_EQ(parseJson(c.text).has_value(), c.parsed) << c.what;
        // The mirror is cleared per case, so each refusal must log exactly one json_too_deep line
        // and each accepted input none.
        EXPECT_EQ(LogCapture::mirrorLinesWith("[WARN][io] json_too_deep").size(), c.parsed ? 0 : 1) << c.what;
    }
}

// The one parser every reader of files and replies goes through: whatever it accepts can be
// copied, printed and compared without running out of stack.
TEST(JsonUtilFuzz, MutatedDocumentsParseOrAreRefused)
{
    const QList<QByteArray> seeds = {
        R"({"code":"1","msg":"ok","data":{"list":[{"id":7,"name":"作品","images":[{"name":"a.jpg","url":"https://x/y/a.jpg"}]}]}})",
        R"([{"id":"1","title":"清单","works":[1,2,3],"price":13.0,"flags":{"vr":true,"hot":null}}])",
        R"({"keynumber":"10086","imagetype":3,"home_nav_font_size_scale":1.1,"animation_effect_enabled":"on"})",
    };
    for (const QByteArray &text : JsonFuzz::mutations(seeds, 3000)) {
        const std::optional<Json> value = parseJson(text);
        // The expected answer joins the depth pre-check with the library's own validator, so
        // parseJson may refuse valid JSON only for its depth.
        EXPECT_EQ(value.has_value(), jsonDepthWithin(text.constBegin(), text.constEnd()) && Json::accept(text.toStdString()))
            << text.left(200).toStdString();
        if (value) {
            // Copying, comparing and re-dumping walk the whole accepted value, and the dumped text
            // must parse again.
            const Json copy = *value;
            EXPECT_EQ(copy, *value);
            EXPECT_TRUE(parseJson(dumpJson(copy)).has_value());
        }
    }
}

// A value built in code rather than parsed can still be deep; letting it go must not recurse.
TEST(JsonUtil, DeepValueBuiltInCodeIsDestroyedSafely)
{
    Json deep = Json::array();
    Json object = Json::object();
    // Each round moves the previous value one level deeper, so building the chain costs no deep
    // copies.
    for (int i = 0; i < 100000; ++i) {
        Json array = Json::array();
        array.push_back(std::move(deep));
        deep = std::move(array);
        Json map = Json::object();
        map["a"] = std::move(object);
        object = std::move(map);
    }
    // Assigning null releases the 100,000-level chains; the test passes only if that release
    // finishes without running out of stack.
    deep = nullptr;
    object = nullptr;
    EXPECT_TRUE(deep.is_null() && object.is_null());
}
