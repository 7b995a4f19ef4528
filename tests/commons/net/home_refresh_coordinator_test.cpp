/*
 * Tests HomeRefreshCoordinator's lease and throttle on a hand-moved clock: SetUp resets its state
 * and installs a clock that returns nowUs in microseconds, and TearDown removes it.
 * tryAcquire(force) grants one lease at a time and, without force, declines for 15000 ms after the
 * last successful release; release(hint, success, ticket) ends the lease and logs the chain.
 * Declines and releases are checked through the mirror log lines, and SignInSession ties both the
 * lease and the throttle to one sign-in.
 */
#include "commons/net/home_refresh_coordinator.h"
#include "commons/net/sign_in_session.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

// The coordinator on a clock that only moves when the test says so.
class HomeRefreshCoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset first, so a lease or a success left by another test neither holds nor throttles
        // this one.
        HomeRefreshCoordinator::resetForTests();
        HomeRefreshCoordinator::setClockForTests([this] { return nowUs; });
    }
    // An empty clock hands later tests back to the real one.
    void TearDown() override { HomeRefreshCoordinator::setClockForTests({}); }

    void succeedOneChain()
    {
        // An ASSERT in a helper only returns from the helper; the calling test goes on.
        ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false));
        HomeRefreshCoordinator::release(std::nullopt, true);
    }

    // Microseconds; tests add to it to move time.
    qint64 nowUs = 1'000'000;
};

struct ThrottleCase
{
    const char *name;
    bool force;
    // Microseconds added after the successful release.
    qint64 sinceSuccessUs;
    bool admitted;
    const char *line; // expected log fragment when declined
};

void PrintTo(const ThrottleCase &c, std::ostream *os) { *os << c.name; }

class CoordinatorThrottle : public HomeRefreshCoordinatorTest, public ::testing::WithParamInterface<ThrottleCase>
{
};

TEST_P(CoordinatorThrottle, AfterASuccessfulChain)
{
    const ThrottleCase c = GetParam();
    succeedOneChain();
    nowUs += c.sinceSuccessUs;
    EXPECT_EQ(HomeRefreshCoordinator::tryAcquire(c.force), c.admitted);
    const QStringList declined = LogCapture::mirrorLinesWith(QStringLiteral("tryAcquire declined"));
    if (c.admitted) {
        EXPECT_TRUE(declined.isEmpty()) << declined.join('\n').toStdString();
    } else {
        ASSERT_EQ(declined.size(), 1);
        // endsWith because each mirror line starts with a time and the level tags.
        EXPECT_TRUE(declined.first().endsWith(QString::fromUtf8(c.line))) << declined.first().toStdString();
        EXPECT_TRUE(declined.first().contains(QStringLiteral("[INFO][home_refresh] ")));
    }
}

// Trace of JustBeforeTheGap: 14999000 us gives elapsed 14999 ms and wait_ms = 15000 - 14999 = 1,
// while AtTheGap at 15000000 us is admitted, so the gap ends inclusively; force skips the throttle
// entirely.
INSTANTIATE_TEST_SUITE_P(
    Table, CoordinatorThrottle,
    ::testing::Values(
        ThrottleCase{"JustBeforeTheGap", false, 14'999'000, false,
                     "tryAcquire declined reason=throttle elapsed_since_success_ms=14999 min_gap_ms=15000 wait_ms=1 force=false"},
        // Elapsed time is cut towards zero: 14,999.9 ms still counts as 14,999.
        ThrottleCase{"FractionBeforeTheGap", false, 14'999'900, false,
                     "reason=throttle elapsed_since_success_ms=14999 min_gap_ms=15000 wait_ms=1 force=false"},
        ThrottleCase{"RightAfterSuccess", false, 0, false,
                     "reason=throttle elapsed_since_success_ms=0 min_gap_ms=15000 wait_ms=15000 force=false"},
        ThrottleCase{"AtTheGap", false, 15'000'000, true, ""},
        ThrottleCase{"ForcedRightAfterSuccess", true, 0, true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HomeRefreshCoordinatorTest, OneLeaseAtATimeWhateverTheForce)
{
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false));
    // 2.5 s into the chain, logged below as chain_age_ms=2500.
    nowUs += 2'500'000;
    EXPECT_FALSE(HomeRefreshCoordinator::tryAcquire(false));
    // Force does not get past a lease already held.
    EXPECT_FALSE(HomeRefreshCoordinator::tryAcquire(true));
    const QStringList lines = LogCapture::mirrorLinesWith(QStringLiteral("reason=in_flight"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("tryAcquire declined reason=in_flight force=false chain_age_ms=2500")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("tryAcquire declined reason=in_flight force=true chain_age_ms=2500")));

    HomeRefreshCoordinator::release(std::nullopt, true);
    // Force is admitted right after the release even though the throttle would decline a plain
    // request.
    EXPECT_TRUE(HomeRefreshCoordinator::tryAcquire(true));
}

TEST_F(HomeRefreshCoordinatorTest, FailedChainLeavesNoThrottleAndLogsItsHint)
{
    succeedOneChain();
    // 20 s after the success, the throttle has passed.
    nowUs += 20'000'000;
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false));
    // 1234000 us later, logged as chain_ms=1234.
    nowUs += 1'234'000;
    const QString hint = QStringLiteral("TypeError:") + QString(300, u'x');
    HomeRefreshCoordinator::release(hint, false);

    // The last success is still the older one, 21 s ago: nothing holds the home screen back.
    EXPECT_TRUE(HomeRefreshCoordinator::tryAcquire(false));
    const QStringList lines = LogCapture::mirrorLinesWith(QStringLiteral("release success=false"));
    ASSERT_EQ(lines.size(), 1);
    // The 310-unit hint is cut to its first 240 units followed by one U+2026 ellipsis.
    const QString expectedHint = hint.left(240) + QChar(0x2026);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("release success=false chain_ms=1234 hint=") + expectedHint));
}

TEST_F(HomeRefreshCoordinatorTest, ReleaseWithoutLeaseClearsAndSaysNull)
{
    // No lease is held, so chain_ms is null, and the empty hint adds no hint field to the line.
    HomeRefreshCoordinator::release(QString(), false);
    const QStringList lines = LogCapture::mirrorLinesWith(QStringLiteral("release success=false"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("release success=false chain_ms=null")));
    EXPECT_TRUE(HomeRefreshCoordinator::tryAcquire(false));
}

// The lease and the throttle are one sign-in's: a chain still finishing for the account that signed
// out neither holds off nor throttles the next one, and its late release leaves the next lease be.
TEST_F(HomeRefreshCoordinatorTest, ANewSignInIsNeitherHeldOffNorThrottledByTheLastOne)
{
    succeedOneChain();
    // A new sign-in starts, so the previous sign-in's success no longer throttles.
    SignInSession::begin();
    EXPECT_TRUE(HomeRefreshCoordinator::tryAcquire(false)) << "no throttle from the last sign-in's success";
    HomeRefreshCoordinator::release(std::nullopt, true);

    nowUs += 20'000'000;
    // Taken before the lease, to be passed later to release as the older sign-in's ticket.
    const SignInSession::Ticket old = SignInSession::pin();
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(true));
    // Ending the sign-in drops its lease, logged as lease_dropped reason=signed_out.
    SignInSession::end(Json("1"));
    ASSERT_TRUE(HomeRefreshCoordinator::tryAcquire(false)) << "the old chain's lease is not this sign-in's";
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("lease_dropped reason=signed_out")).size(), 1);
    // A release carrying the old ticket leaves the new sign-in's lease in place.
    HomeRefreshCoordinator::release(std::nullopt, true, old);
    EXPECT_FALSE(HomeRefreshCoordinator::tryAcquire(true)) << "the new lease still holds";
    HomeRefreshCoordinator::release(std::nullopt, true);
    EXPECT_FALSE(HomeRefreshCoordinator::tryAcquire(false)) << "within one sign-in the throttle holds";
}

TEST(HomeRefreshCoordinatorShorten, CutsAfterTheLimit)
{
    // The default limit keeps 200 units: exactly 200 is unchanged, and 201 is cut to 200 plus an
    // ellipsis.
    const QString exact(200, u'a');
    EXPECT_EQ(HomeRefreshCoordinator::shortenForLog(exact), exact);
    EXPECT_EQ(HomeRefreshCoordinator::shortenForLog(exact + u'b'), exact + QChar(0x2026));
    // Counted in UTF-16 units, as the log fields are.
    EXPECT_EQ(HomeRefreshCoordinator::shortenForLog(QStringLiteral("错误文本"), 2), QStringLiteral("错误…"));
}

} // namespace
