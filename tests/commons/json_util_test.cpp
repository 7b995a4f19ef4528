#include "commons/json_util.h"

#include <gtest/gtest.h>

TEST(JsonUtil, KeepsKeyOrderAndNumberKinds)
{
    const auto value = parseJson(QStringLiteral(R"({"b":1,"a":13.0,"c":"文字"})"));
    ASSERT_TRUE(value.has_value());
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
    EXPECT_EQ(jsonString(obj, "code"), "1");
    EXPECT_EQ(jsonString(obj, "s"), "2001");
    EXPECT_EQ(jsonString(obj, "n", "x"), "x");
    EXPECT_EQ(jsonString(obj, "missing", "y"), "y");
    EXPECT_EQ(jsonString(obj, "f"), "true");
}
