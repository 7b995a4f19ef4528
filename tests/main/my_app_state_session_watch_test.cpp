#include "commons/net/dio_client.h"
#include "commons/event_bus.h"
#include "commons/net/session_watchdog.h"
#include "commons/storage/shared_helper.h"
#include "main/my_app_state.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

class MyAppStateSessionWatch : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        DioClient::setServerUrlForTests(baseUrl());
        SharedHelper::setString("keynumber", "8001");
        SharedHelper::setString("username", "anna");
        SharedHelper::setString("session_token", "tok-1");
    }
    // Both parts have to be on; either one alone does not count as watching.
    static bool watching() { return DioClient::isSessionMonitorRunning() && SessionWatchdog::instance().isStarted(); }
    int probes() const { return int(standin.requestsFor("login", "checksession").size()); }
};

TEST_F(MyAppStateSessionWatch, SignedInStartWatchesTheSessionUntilLogout)
{
    SharedHelper::setString("isLogin", "yes");
    MyAppState state;
    state.initState();

    EXPECT_TRUE(watching());
    ASSERT_TRUE(TestEnv::waitUntil([this] { return probes() >= 1; }));
    // Checked right after the emit with no wait, so the logout handler must stop both parts before
    // emit returns.
    bus().emit("logout", Json("1"));
    EXPECT_FALSE(DioClient::isSessionMonitorRunning());
    EXPECT_FALSE(SessionWatchdog::instance().isStarted());
}

TEST_F(MyAppStateSessionWatch, SignedOutStartWaitsForAllowUpload)
{
    MyAppState state;
    state.initState();
    EXPECT_FALSE(watching());

    // isLogin is set to yes before the event is emitted.
    SharedHelper::setString("isLogin", "yes");
    bus().emit("allowUpload", Json(true));
    EXPECT_TRUE(watching());
    ASSERT_TRUE(TestEnv::waitUntil([this] { return probes() >= 1; }));
}
