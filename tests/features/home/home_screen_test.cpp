// The home screen as the user meets it: its frame, and the return to Login when its start-up
// fails.
#include "commons/ui/navigator.h"
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "features/home/home.h"
#include "features/home/home_startup_guards.h"
#include "features/home/home_startup_sequence.h"
#include "support/home_test_fixture.h"
#include "features/home/home_test_peer.h"
#include "features/home/video_player_widget.h"
#include "features/signin/login.h"
#include "support/test_env.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the home screen through a Navigator made global, so Home's own pushes and its return to
// Login land on the test's route stack. Each test pushes a Home, then checks the routes, child
// widgets found by object name, the stored "isLogin" value and log lines counted with linesWith.
// TearDown clears the global navigator and resets the start-up guards, so the next test starts
// with no start-up recorded. The parameterised suite reuses the same frame to check which menu
// each banner type brings.
class HomeScreenTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // Resize first: the navigator's geometry is copied from window.rect() on the next line, so
        // it covers the full 1280x800.
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        Navigator::setGlobal(navigator);
        window.show();
    }
    void TearDown() override
    {
        // Cleared before the fixture tears down, so nothing reaches the global navigator while the
        // window that owns it is going away.
        Navigator::setGlobal(nullptr);
        HomeStartupGuards::resetForTests();
        HomeFixture::TearDown();
    }

    Home *pushHome()
    {
        // Kept in a QPointer, so a test can see Home being deleted once Login replaces it.
        home = new Home();
        navigator->push(QStringLiteral("home"), home);
        return home;
    }
    QWidget *child(const QString &name) const { return home->findChild<QWidget *>(name); }

    QWidget window;
    // Both pointers turn null when their widget is destroyed, so a test can check for the widget
    // without holding a dangling pointer.
    QPointer<Navigator> navigator;
    QPointer<Home> home;
};

// A shop folder that cannot be made (a file stands where its media folder belongs) is the
// start-up's own failure, the one that still ends the sign-in.
TEST_F(HomeScreenTest, AShopFolderThatCannotBeMadeDuringThePhaseReturnsToLogin)
{
    QDir(shopDir()).removeRecursively();
    TestEnv::writeFile(shopDir() + QStringLiteral("/imagedatas"), "not a folder");
    pushHome();
    // The fallback happens after the push returns, so the test waits for the route instead of
    // checking at once.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == QLatin1String("login"); }));
    auto *login = qobject_cast<Login *>(navigator->currentWidget());
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->message().isEmpty());
    EXPECT_EQ(navigator->routes().size(), 1) << "Login replaces Home";
    EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "no");
    // Exactly one line shows the fallback ran once for this stage.
    EXPECT_EQ(linesWith(QStringLiteral("startup_fallback stage=create_dir")).size(), 1);
}

TEST_F(HomeScreenTest, AFailureWhileAnotherScreenCoversHomeStaysPut)
{
    HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs(); // no start-up traffic
    pushHome();
    navigator->push(QStringLiteral("download"), new QLabel(QStringLiteral("下载中心")));
    // Called directly while "download" covers Home; the guard leaves the stack as it is because
    // Home is not the current route.
    TestEnv::run(HomeTestPeer::fallbackToLoginOnStartupError(*home, QStringLiteral("create_dir"), QStringLiteral("E:x")));
    EXPECT_EQ(navigator->currentRouteName(), "download");
    EXPECT_EQ(linesWith(QStringLiteral("startup_fallback_ignored stage=create_dir reason=route_not_current")).size(), 1);
}

// A dialog over Home is no other screen: the return to sign-in closes it and replaces Home itself,
// so the sign-in form is all that is left and no Home runs on beneath it.
TEST_F(HomeScreenTest, AFailureUnderADialogLeavesOnlyTheSignInForm)
{
    HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs(); // no start-up traffic
    // Two runs: one where Home raises the update prompt itself, and one where the settings dialog
    // is opened by hand.
    for (const bool updatePrompt : {false, true}) {
        SCOPED_TRACE(updatePrompt ? "update prompt" : "settings dialog");
        SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
        // "26.10" differs from the frame's own version "26.09.29", so Home pushes forceUpdate; the
        // matching version brings no prompt.
        standin.setOfferedVersion(updatePrompt ? QStringLiteral("26.10") : QStringLiteral("26.09.29"));
        home = new Home();
        // pushAndRemoveAll clears the previous run's Login, so each run starts from Home alone.
        navigator->pushAndRemoveAll(QStringLiteral("home"), home);
        if (!updatePrompt)
            HomeTestPeer::openDisplaySettings(*home);
        // Two routes means Home plus the dialog over it.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->routes().size() == 2; }));
        EXPECT_EQ(navigator->currentRouteName(), updatePrompt ? "forceUpdate" : "appSettings");

        TestEnv::run(HomeTestPeer::fallbackToLoginOnStartupError(*home, QStringLiteral("create_dir"), QStringLiteral("E:x")));
        ASSERT_EQ(navigator->routes().size(), 1);
        EXPECT_EQ(navigator->currentRouteName(), "login");
        EXPECT_NE(qobject_cast<Login *>(navigator->currentWidget()), nullptr);
        EXPECT_EQ(SharedHelper::getString(QStringLiteral("isLogin")), "no");
        // Home may be deleted only after the event loop runs, so the test waits for the QPointer
        // to clear.
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !home; })) << "the old Home is gone";
    }
}

TEST_F(HomeScreenTest, TheFrameShowsTheVersionAtTheBottomRight)
{
    pushHome();
    QTest::qWait(0);
    auto *label = home->findChild<QLabel *>(QStringLiteral("homeVersionLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "26.09.29");
    EXPECT_EQ(label->font().pixelSize(), 10);
    // QRect::right() is left + width - 1, hence the extra 1; with width 1280, a right edge of 1265
    // gives the 14 px margin.
    EXPECT_EQ(home->width() - label->geometry().right() - 1, 14);
    EXPECT_EQ(home->height() - label->geometry().bottom() - 1, 12);
    EXPECT_NE(child(QStringLiteral("HomeBtn")), nullptr);
}

struct MenuCase
{
    const char *name;
    const char *bannertype;
    const char *menu;
};
// Lets gtest print the case name in failure messages instead of the raw struct bytes.
void PrintTo(const MenuCase &c, std::ostream *os) { *os << c.name; }

class HomeMenuChoice : public HomeScreenTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(HomeMenuChoice, FollowsTheBannerType)
{
    pushHome();
    commonDatas::instance().changeBannerType(QString::fromUtf8(GetParam().bannertype));
    EXPECT_NE(child(QString::fromUtf8(GetParam().menu)), nullptr);
    // The pattern matches only HomeMenu or HomeCenterMenu, so a count of one means a single menu
    // is present after the change.
    EXPECT_EQ(home->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^Home(Center)?Menu$"))).size(), 1);
}

// Only "0" gives the classic menu; "1", "2" and an empty value all give the centre menu.
INSTANTIATE_TEST_SUITE_P(Table, HomeMenuChoice,
                         ::testing::Values(MenuCase{"Classic", "0", "HomeMenu"}, MenuCase{"Centre", "1", "HomeCenterMenu"},
                                           MenuCase{"Left", "2", "HomeCenterMenu"}, MenuCase{"Empty", "", "HomeCenterMenu"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HomeScreenTest, TheBackdropChangesOnlyWithTheIndexVideo)
{
    commonDatas &datas = commonDatas::instance();
    datas.isCheckIndexLocalVideo();
    datas.changeIndexVideoUrl(QString());
    pushHome();
    QPointer<QWidget> carousel = child(QStringLiteral("SwiperPic"));
    ASSERT_NE(carousel, nullptr) << "a local video without a path shows the carousel";

    datas.changeBannerType(QStringLiteral("1"));
    // The same widget pointer shows the carousel was not rebuilt by a banner change.
    EXPECT_EQ(child(QStringLiteral("SwiperPic")), carousel.data()) << "other changes keep the backdrop";

    datas.changeIndexVideoUrl(QStringLiteral("/v/a.mp4"));
    auto *video = qobject_cast<VideoPlayerWidget *>(child(QStringLiteral("VideoPlayerWidget")));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->path(), "/v/a.mp4");
    // A second URL yields a player with the new path, not the old one.
    datas.changeIndexVideoUrl(QStringLiteral("/v/b.mp4"));
    video = qobject_cast<VideoPlayerWidget *>(child(QStringLiteral("VideoPlayerWidget")));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->path(), "/v/b.mp4");
}

TEST_F(HomeScreenTest, TheFunctionPanelFlagChangesOnlyWhenItDiffers)
{
    pushHome();
    QSignalSpy changes(home.data(), &Home::functionPanelChanged);
    HomeTestPeer::changeMenuShowRight(*home, false);
    // Setting false on a closed panel is no change, so no signal is sent.
    EXPECT_EQ(changes.size(), 0);
    QTest::mouseClick(home->findChild<QWidget *>(QStringLiteral("homeMenuButton")), Qt::LeftButton);
    EXPECT_TRUE(home->isFunctionPanelOpen());
    HomeTestPeer::changeMenuShowRight(*home, true);
    HomeTestPeer::changeMenuShowRight(*home, false);
    // The click and the final false each emit, while true on an already open panel does not.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_FALSE(home->isFunctionPanelOpen());
}

} // namespace
