// The account's recording limit: its labels, how a stored value reads, and its refresh from the
// account request of the stand-in shop.
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "features/talk/talk_recording_limit.h"

#include <gtest/gtest.h>

namespace {

// Given to DioClient as its API token for every test in this suite.
const char *kApiToken = "api-t0ken-31d7";

class TalkRecordingLimitTest : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        DioClient::setApiTokenForTests(kApiToken);
        SharedHelper::setString("keynumber", "10086");
        SharedHelper::setString("username", "sales");
    }
    // Runs one refresh through a fresh DioClient with the settings stored by SetUp. std::nullopt
    // means the refresh failed or was refused.
    std::optional<int> refresh() { return TestEnv::run(TalkRecordingLimit::refreshFromServer(DioClient())); }
};

} // namespace

// The rows show the formatting rules. Under 60 minutes prints minutes only, whole hours print
// hours only, and anything else prints hours and minutes (299 gives 4 hours 59 minutes). Values
// above 300 are capped at 300. Zero, negatives, empty or non-integer text, and null fall back to
// 180. Integer text such as "90" is parsed.
TEST(TalkRecordingLimit, LabelsAsTable)
{
    const struct
    {
        Json minutes;
        const char *label;
    } rows[] = {
        {1, "1分钟"},         {45, "45分钟"},    {59, "59分钟"},      {60, "1小时"},
        {90, "1小时30分钟"},  {180, "3小时"},    {299, "4小时59分钟"}, {300, "5小时"},
        {301, "5小时"},       {0, "3小时"},      {-5, "3小时"},       {"90", "1小时30分钟"},
        {"", "3小时"},        {"1.5", "3小时"},  {Json(), "3小时"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TalkRecordingLimit::formatLabel(row.minutes), QString::fromUtf8(row.label)) << row.minutes.dump();
}

TEST(TalkRecordingLimit, AStoredValueReadsNormalised)
{
    const struct
    {
        std::optional<qint64> stored;
        int minutes;
    } rows[] = {{std::nullopt, 180}, {0, 180}, {-3, 180}, {1, 1}, {120, 120}, {300, 300}, {900, 300}};
    for (const auto &row : rows) {
        if (row.stored)
            SharedHelper::setInt("talk_max_record_minutes", *row.stored);
        else
            SharedHelper::removeValue("talk_max_record_minutes");
        EXPECT_EQ(TalkRecordingLimit::loadMinutes(), row.minutes);
        EXPECT_EQ(TalkRecordingLimit::loadDuration(), std::chrono::minutes(row.minutes));
    }
}

TEST_F(TalkRecordingLimitTest, TheAccountRequestStoresTheAccountsMinutes)
{
    // The demo account "sales" records for 120 minutes.
    EXPECT_EQ(refresh(), 120);
    // A successful refresh also writes the minutes into shared settings and logs one line.
    EXPECT_EQ(SharedHelper::getInt("talk_max_record_minutes"), 120);
    // Exactly one account request is made, and it carries the shop key and user name from
    // settings.
    const QList<StandinRequest> asked = standin.requestsFor("login", "getmessage");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].field("shopid"), "10086");
    EXPECT_EQ(asked[0].field("username"), "sales");
    EXPECT_EQ(LogCapture::mirrorLinesWith("recording_limit_refreshed minutes=120").size(), 1);

    // The other spelling of the field, and a record without either.
    standin.script("login", "getmessage").reply({{"code", 1}, {"user", {{"talkMaxRecordMinutes", 45}}}}).once();
    EXPECT_EQ(refresh(), 45);
    // A code sent as the text "1" is accepted. A user record with neither spelling of the field
    // gives 180.
    standin.script("login", "getmessage").reply({{"code", "1"}, {"user", {{"username", "sales"}}}}).once();
    EXPECT_EQ(refresh(), 180);
}

TEST_F(TalkRecordingLimitTest, AFailedOrRefusedRequestKeepsTheStoredMinutes)
{
    // The stored 30 has to survive all four failures that follow: code 0, a user that is not a
    // record, HTTP 500, and an unparsable body.
    SharedHelper::setInt("talk_max_record_minutes", 30);
    standin.script("login", "getmessage").reply({{"code", 0}, {"msg", "用户不存在"}}).once();
    EXPECT_EQ(refresh(), std::nullopt);
    standin.script("login", "getmessage").reply({{"code", 1}, {"user", "not a record"}}).once();
    EXPECT_EQ(refresh(), std::nullopt);
    standin.script("login", "getmessage").status(500).once();
    EXPECT_EQ(refresh(), std::nullopt);
    standin.script("login", "getmessage").brokenBody().once();
    EXPECT_EQ(refresh(), std::nullopt);
    EXPECT_EQ(SharedHelper::getInt("talk_max_record_minutes"), 30);

    // Nobody signed in: the server is not asked.
    SharedHelper::setString("username", "nohave");
    // Clears the request log so the emptiness check only sees this refresh.
    standin.clearRequests();
    EXPECT_EQ(refresh(), std::nullopt);
    EXPECT_TRUE(standin.requestsFor("login", "getmessage").isEmpty());
}
