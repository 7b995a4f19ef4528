/*
 * Tests HomeRouteGuard::popOrReplaceWith, which works from a widget on a route and a RouteTarget.
 * If the widget's route has another route under it, that route is popped; a Home root is left
 * alone; any other root is replaced by the target, built by its factory. A Home navigation stays
 * in flight from the moment its task is made until it is run, and a second one made meanwhile is
 * skipped. Tasks are driven by TestEnv::run. The fixture counts factory calls in built, so each
 * test can check whether the target was built, alongside the log line for each outcome.
 */
#include "commons/ui/home_route_guard.h"
#include "commons/ui/navigator.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Q_OBJECT gives Home a meta-object of its own, which is why the moc output is included at the end
// of the file.
class Home final : public QWidget
{
    Q_OBJECT
};

class HomeRouteGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        navigator = new Navigator(&window);
        window.resize(800, 600);
        window.show();
    }

    RouteTarget target(const QString &type, const QString &route)
    {
        // The type is captured by value, so the factory can run after target() has returned. It
        // builds a Home for "Home" and a QLabel for anything else.
        return {type, route, [this, type] {
                    ++built;
                    return type == "Home" ? static_cast<QWidget *>(new Home) : new QLabel(type);
                }};
    }
    RouteTarget home() { return target("Home", "home"); }

    QWidget window;
    Navigator *navigator = nullptr;
    int built = 0;
};

} // namespace

TEST_F(HomeRouteGuardTest, PopsThePageOnTopWithoutBuildingTheTarget)
{
    navigator->push("artWork", new QLabel);
    QWidget *downLoad = new QLabel;
    navigator->push("downLoad", downLoad);

    // downLoad lies above artWork, so the guard pops it, and the factory is never called.
    TestEnv::run(HomeRouteGuard::popOrReplaceWith(downLoad, home()));

    EXPECT_EQ(navigator->currentRouteName(), "artWork");
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(HomeRouteGuard::homeNavigationInFlight());
    EXPECT_EQ(LogCapture::mirrorLinesWith("[INFO][nav] nav_guard_start target=Home to_home=true can_pop=true").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("nav_guard_maybe_pop target=Home popped=true elapsed_ms=").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("nav_guard_done target=Home outcome=maybe_popped elapsed_ms=").size(), 1);
}

TEST_F(HomeRouteGuardTest, HomeOnTheRootRouteIsLeftAlone)
{
    Home *root = new Home;
    QLabel *inside = new QLabel(root);
    Route *route = navigator->push("home", root);

    // The widget passed in is only a child of the Home page, yet it still counts as being on the
    // root home route.
    TestEnv::run(HomeRouteGuard::popOrReplaceWith(inside, home()));

    EXPECT_EQ(navigator->currentRoute(), route);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[INFO][nav] nav_skip reason=already_on_home").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("nav_guard_done target=Home outcome=skip_already_root_home").size(), 1);
}

TEST_F(HomeRouteGuardTest, AnotherScreenOnTheRootRouteIsReplacedByTheTarget)
{
    const QList<RouteTarget> targets = {home(), target("ArtWork", "artWork")};
    for (const RouteTarget &t : targets) {
        QWidget *root = new QLabel("price");
        // pushAndRemoveAll leaves "price" as the only route at the start of each round. After the
        // replacement exactly one route is left, and after both rounds built is 2.
        navigator->pushAndRemoveAll("price", root);
        TestEnv::run(HomeRouteGuard::popOrReplaceWith(root, t));
        EXPECT_EQ(navigator->currentRouteName(), t.routeName);
        EXPECT_EQ(navigator->routes().size(), 1);
        EXPECT_EQ(LogCapture::mirrorLinesWith("nav_guard_done target=" + t.typeName + " outcome=push_replacement").size(), 1);
    }
    EXPECT_EQ(built, 2);
}

TEST_F(HomeRouteGuardTest, SecondHomeNavigationWhileOneIsUnderWayIsSkipped)
{
    QWidget *root = new QLabel("price");
    navigator->push("price", root);

    // The first task is kept without being run, so the home navigation stays in flight while the
    // second one is asked for.
    auto first = HomeRouteGuard::popOrReplaceWith(root, home());
    EXPECT_TRUE(HomeRouteGuard::homeNavigationInFlight());
    TestEnv::run(HomeRouteGuard::popOrReplaceWith(root, home()));
    EXPECT_EQ(LogCapture::mirrorLinesWith("nav_guard_skip target=Home reason=in_flight elapsed_ms=").size(), 1);
    EXPECT_EQ(LogCapture::mirrorLinesWith("[INFO][nav] nav_skip reason=home_nav_in_flight").size(), 1);

    // Only when the first task has run is the flag cleared, and only that task built a Home.
    TestEnv::run(std::move(first));
    EXPECT_FALSE(HomeRouteGuard::homeNavigationInFlight());
    EXPECT_EQ(built, 1);
    EXPECT_EQ(navigator->currentRouteName(), "home");
}

TEST_F(HomeRouteGuardTest, NavigationsToOtherTargetsAreNeverSkipped)
{
    QWidget *root = new QLabel("price");
    navigator->push("price", root);
    // Both tasks exist at once, yet neither is skipped, because the in-flight rule applies only to
    // Home.
    auto first = HomeRouteGuard::popOrReplaceWith(root, target("ArtWork", "artWork"));
    auto second = HomeRouteGuard::popOrReplaceWith(root, target("AboutUs", "aboutUs"));
    TestEnv::run(std::move(first));
    TestEnv::run(std::move(second));
    EXPECT_EQ(built, 2);
    EXPECT_TRUE(LogCapture::mirrorLinesWith("nav_guard_skip").isEmpty());
}

TEST_F(HomeRouteGuardTest, ShouldSkipRedundantHomeReplaceCases)
{
    Home *root = new Home;
    navigator->push("home", root);
    // A null widget counts as redundant too. Once a route is pushed above, even the Home root
    // below is no longer redundant.
    EXPECT_TRUE(HomeRouteGuard::shouldSkipRedundantHomeReplace(root));
    EXPECT_TRUE(HomeRouteGuard::shouldSkipRedundantHomeReplace(nullptr));
    QWidget *page = new QLabel;
    navigator->push("artWork", page);
    EXPECT_FALSE(HomeRouteGuard::shouldSkipRedundantHomeReplace(page));
    EXPECT_FALSE(HomeRouteGuard::shouldSkipRedundantHomeReplace(root));
}

#include "home_route_guard_test.moc"
