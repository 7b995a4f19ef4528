// The top bar on a test page, driven by object name: its sizes by window width, its buttons by
// navigation context, its back targets and the double-tap guards of its two navigations.
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "widgets/pic_look_chrome_icon_button.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "widgets/download_activity_set.h"
#include "widgets/guarded_navigation.h"
#include "widgets/header.h"
#include "widgets/header_title_block.h"

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class HeaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The guards read time only through this lambda, so tests move time by adding to clockMs.
        // The lambda captures this, so TearDown sets an empty function to keep later tests from
        // calling into a destroyed fixture.
        GuardedNavigation::setClockForTests([this] { return clockMs; });
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        window.show();
    }
    void TearDown() override { GuardedNavigation::setClockForTests({}); }

    // A page holding a header, pushed on the navigator (over a base page when stacked).
    Header *pushHeaderPage(bool stacked, std::function<void()> onCompare = {}, bool withLayout = true)
    {
        // Each page starts a fresh history, so a back step from it replaces it unless stacked.
        if (stacked)
            navigator->pushAndRemoveAll(QStringLiteral("base"), new QLabel(QStringLiteral("base")));
        // The header is a child of this page, so it goes when the navigator drops the page, and
        // the QPointer header then reads null.
        auto *page = new QWidget;
        std::function<void()> onLayout;
        // Without a layout callback the header gets an empty std::function, which the
        // works-section test shows hides the layout button.
        if (withLayout)
            onLayout = [this] { ++layoutCalls; };
        header = new Header(QStringLiteral("作品"), QStringLiteral("works"), [this](bool open) { menuCalls.push_back(open); },
                            std::move(onLayout), std::nullopt, std::move(onCompare), page);
        // The header takes the window's width at push time: 1280 unless a test has resized the
        // window first.
        header->setGeometry(0, 0, window.width(), 120);
        if (stacked)
            navigator->push(QStringLiteral("page"), page);
        else
            navigator->pushAndRemoveAll(QStringLiteral("page"), page);
        // qWait(0) runs the event loop once, so the push and any queued layout have settled before
        // the test asserts anything.
        QTest::qWait(0);
        return header;
    }
    // Looks up a button by object name among the header's descendants, and gives null when no such
    // name exists.
    PicLookChromeIconButton *button(const char *name) const
    {
        return header->findChild<PicLookChromeIconButton *>(QString::fromLatin1(name));
    }
    void tap(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Counts captured log lines that contain the fragment. Tests pass whole lines or long
    // prefixes, so a count of 1 checks both the logged fields and that the line was logged only
    // once.
    static int lines(const QString &fragment) { return int(LogCapture::mirrorLinesWith(fragment).size()); }

    // Fake milliseconds read by the guards. Tests add 1000 between back taps so that each tap
    // falls outside the 700 ms double-tap window.
    qint64 clockMs = 100000;
    QWidget window;
    // These are QPointers, so a widget deleted with its page leaves null rather than a dangling
    // pointer.
    QPointer<Navigator> navigator;
    QPointer<Header> header;
    std::vector<bool> menuCalls;
    int layoutCalls = 0;
};

TEST_F(HeaderTest, SizesFollowTheWindowWidth)
{
    pushHeaderPage(false);
    const struct
    {
        int width;
        int icon;
        double title, english;
    } cases[] = {{899, 36, 18, 20}, {1119, 36, 21, 22}, {1120, 40, 24, 26}, {1440, 40, 24, 26}};
    for (const auto &c : cases) {
        window.resize(c.width, 800);
        QTest::qWait(0);
        EXPECT_EQ(button("headerBackButton")->width(), c.icon) << c.width;
        EXPECT_EQ(button("headerMenuButton")->width(), c.icon) << c.width;
        const HeaderTitleBlock *title = header->titleBlock();
        EXPECT_EQ(title->style().titleFontSize, c.title) << c.width;
        EXPECT_EQ(title->style().englishFontSize, c.english) << c.width;
        // The block height is english + 0.72 × title + 5. At width 899 that is 20 + 12.96 + 5 =
        // 37.96; at 1120 it is 26 + 17.28 + 5 = 48.28.
        EXPECT_EQ(title->blockHeight(), c.english + 0.72 * c.title + 5);
    }
    EXPECT_EQ(header->titleBlock()->style().color, QColor::fromRgba(0xFFE3C085));
    EXPECT_EQ(header->titleBlock()->style().fontFamily.value_or(QString()), "AlimamaFangYuanTiVF")
        << "an unset fonttype reads nohave: the display font";
}

TEST_F(HeaderTest, CompareAndLayoutOnlyInTheWorksSection)
{
    const auto visible = [this](const char *name) { return button(name)->isVisibleTo(header); };
    pushHeaderPage(false, [] {});
    EXPECT_FALSE(visible("headerCompareButton"));
    EXPECT_FALSE(visible("headerLayoutButton"));
    EXPECT_EQ(header->layoutButton(), nullptr);

    // The buttons appear as soon as the flag changes, so the header follows the flag's change and
    // does not only read it at construction. The flag stays set for the later pages in this test.
    commonDatas::instance().changeIsZuopin(true);
    EXPECT_TRUE(visible("headerCompareButton"));
    EXPECT_TRUE(visible("headerLayoutButton"));
    EXPECT_EQ(header->layoutButton(), button("headerLayoutButton"));
    EXPECT_LT(button("headerCompareButton")->x(), button("headerLayoutButton")->x());
    // geometry().right() is x + width − 1, hence the −1. The gap from the last optional button to
    // the full-screen button must be exactly 18 px.
    EXPECT_EQ(button("headerFullScreenButton")->x() - button("headerLayoutButton")->geometry().right() - 1, 18);
    tap("headerLayoutButton");
    EXPECT_EQ(layoutCalls, 1);

    // pushAndRemoveAll replaces the previous page, so header now points at the new bar.
    pushHeaderPage(false);
    EXPECT_FALSE(visible("headerCompareButton")) << "no compare callback, no compare button";
    EXPECT_TRUE(visible("headerLayoutButton"));

    pushHeaderPage(false, [] {}, false);
    EXPECT_TRUE(visible("headerCompareButton"));
    EXPECT_FALSE(visible("headerLayoutButton")) << "no layout popup, no layout button";
    EXPECT_EQ(header->layoutButton(), nullptr);
    EXPECT_EQ(button("headerFullScreenButton")->x() - button("headerCompareButton")->geometry().right() - 1, 18);
}

TEST_F(HeaderTest, FullScreenAndMenuButtons)
{
    pushHeaderPage(false);
    tap("headerFullScreenButton");
    EXPECT_TRUE(commonDatas::instance().isFull());
    EXPECT_EQ(button("headerFullScreenButton")->kind(), PicLookChromeIconKind::exitFullscreen);
    EXPECT_EQ(button("headerFullScreenButton")->toolTip(), "退出全屏");
    tap("headerFullScreenButton");
    EXPECT_FALSE(commonDatas::instance().isFull());
    EXPECT_EQ(button("headerFullScreenButton")->kind(), PicLookChromeIconKind::fullscreen);

    // A menu tap calls the callback with true. The log line records the route, the one-page depth
    // and each context flag.
    tap("headerMenuButton");
    EXPECT_EQ(menuCalls, std::vector<bool>{true});
    EXPECT_EQ(lines("[sidebar] menu_tap_open route=page depth_est=1 is_zuopin=false is_qingdan=false is_artwork_cate=false"), 1);
}

TEST_F(HeaderTest, BackTargetsFollowTheContextInPriorityOrder)
{
    commonDatas &d = commonDatas::instance();
    // A list detail wins over everything; the list mode picks the list screen.
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("1"));
    d.changeIsQinDetail(true);
    d.changeIsQindan(true);
    d.changeartWorkcate(true);
    // All four list flags are set and qingdantype is "1". The list detail wins, the target is
    // QingDanNet, and the detail flag is cleared on the way.
    pushHeaderPage(false);
    tap("headerBackButton");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "QingDanNet"; }));
    EXPECT_FALSE(d.isQinDetail());

    // Then the viewer opened from a list (the lists shown above were left, and their context
    // with them: it is set anew on the next page).
    clockMs += 1000;
    pushHeaderPage(false);
    d.changeIsQindan(true);
    d.changeQingdanZuopinId(77);
    d.changeIsZuopin(false);
    tap("headerBackButton");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "PicLook"; }));
    // The viewer opens on the list's work id, 77, with the data file shown, and the works flag is
    // turned back on.
    EXPECT_EQ(navigator->currentWidget()->property("id").toLongLong(), 77);
    EXPECT_EQ(navigator->currentWidget()->property("dataFile").toString(), "-6imagesDetails.dat");
    EXPECT_TRUE(d.isZuopin());

    // Then the category screen: back to its works type.
    d.changeIsQindan(false);
    d.changeTypeId(5);
    d.changeArtWorkCateId(31);
    clockMs += 1000;
    pushHeaderPage(false);
    tap("headerBackButton");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "ArtWork"; }));
    EXPECT_EQ(navigator->currentWidget()->property("typeId").toLongLong(), 5);
    // The category id, 31, is handed on as the string "31" in menuRecommendId, and the route name
    // becomes artWork.
    EXPECT_EQ(d.menuRecommendId(), "31");
    EXPECT_EQ(d.routeName(), "artWork");

    // Nothing set: home, with the list and sub-category context reset (popped here).
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
    d.changeartWorkcate(false);
    d.changeScrollTop(120);
    d.changeMenuChooseId(4);
    d.changeStoreid(9);
    clockMs += 1000;
    // Stacked over base, so the back step pops to base instead of replacing the page. That is why
    // the log shows depth_est=2.
    pushHeaderPage(true);
    tap("headerBackButton");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "base"; }));
    // The home target resets scroll to 0 and the menu and store ids to −1.
    EXPECT_EQ(d.scrollTop(), 0.0);
    EXPECT_EQ(d.menuChooseId(), -1);
    EXPECT_EQ(d.storeid(), -1);
    EXPECT_EQ(lines("nav_start action=pop_or_replace:Home route=page depth_est=2"), 1);
}

TEST_F(HeaderTest, BackListInLocalModeTargetsQingDan)
{
    // With qingdantype "0" the same detail flag targets QingDan instead of QingDanNet.
    SharedHelper::setString(QStringLiteral("qingdantype"), QStringLiteral("0"));
    commonDatas::instance().changeIsQinDetail(true);
    pushHeaderPage(false);
    tap("headerBackButton");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentWidget()->objectName() == "QingDan"; }));
}

TEST_F(HeaderTest, BackTapsInsideSevenHundredMillisecondsMakeOneNavigation)
{
    // A bar outside any navigator: the back step finds nothing to do and the bar stays.
    Header bar(QStringLiteral("品牌介绍"), QString(), [](bool) {});
    bar.resize(1280, 120);
    bar.show();
    auto *back = bar.findChild<PicLookChromeIconButton *>(QStringLiteral("headerBackButton"));
    const QString start = QStringLiteral("nav_start action=pop_or_replace:Home route=unknown depth_est=1 download_active=0");
    const QString end = QStringLiteral("nav_end action=pop_or_replace:Home elapsed_ms=");

    QTest::mouseClick(back, Qt::LeftButton);
    // The test waits for the first nav_end, so the second tap is dropped by time alone and not
    // because a navigation is still running.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return lines(end) == 1; }));
    clockMs += 300;
    QTest::mouseClick(back, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(lines(start), 1) << "300 ms after the last accepted one";
    // Taps fall at t, t+300 and t+700. The second is dropped, and the third, exactly 700 ms after
    // the last accepted tap, is accepted.
    clockMs += 400; // 700 ms after the first
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return lines(end) == 2; }));
    EXPECT_EQ(lines(start), 2);
}

TEST_F(HeaderTest, DownloadTapsInsideTheWindowOpenOneDownloadCenter)
{
    pushHeaderPage(false);
    // One file in the "downloading" state makes download_active=1 in the logs.
    bus().emit(QStringLiteral("downloadProgress"), Json{{"path", "/media/a.jpg"}, {"status", "downloading"}});
    tap("headerDownloadButton");
    clockMs += 100;
    // The second tap is 100 ms after the first, inside the window, so only one DownLoad page is
    // pushed, on top of page.
    tap("headerDownloadButton");
    ASSERT_EQ(navigator->currentWidget()->objectName(), "DownLoad");
    EXPECT_EQ(navigator->routes().size(), 2);
    EXPECT_EQ(lines("nav_start action=push:DownLoad route=page depth_est=1 download_active=1"), 1);
    EXPECT_EQ(lines("nav_end action=push:DownLoad"), 0) << "busy until the download center closes";

    clockMs += 1000;
    // The push navigation is still open, so this back tap, 1000 ms later, is refused for being
    // busy and not for timing.
    tap("headerBackButton");
    EXPECT_EQ(lines("pop_or_replace"), 0) << "busy while the download center is open";
    navigator->pop();
    // Popping the download center ends the push. Its nav_end reports the route, depth and download
    // state from when the push began.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return lines("nav_end action=push:DownLoad") == 1; }));
    EXPECT_EQ(lines("route_at_start=page depth_at_start=1 download_active=1"), 1);
}

TEST(DownloadActivitySetTest, OnlyWellFormedPayloadsChangeTheSet)
{
    // Path set fed by downloadProgress bus events only while a subscription is held. "downloading"
    // and "start" add a path, and "failed" and "success" remove one.
    DownloadActivitySet &set = DownloadActivitySet::forHeader();
    auto subscription = set.subscribe();
    const auto emit = [](const Json &payload) { bus().emit(QStringLiteral("downloadProgress"), payload); };
    emit(Json{{"path", "/a"}, {"status", "downloading"}});
    emit(Json{{"path", "/a"}, {"status", "downloading"}});
    emit(Json{{"path", "/b"}, {"status", "start"}});
    EXPECT_EQ(set.size(), 2) << "one path counts once";
    // The set ignores a non-object, an array, a missing path, a non-string path, an unknown
    // status, an empty path and null. Even the "failed" entries among these leave /a in place.
    for (const Json &bad : {Json("x"), Json::array({"/a", "failed"}), Json{{"status", "failed"}},
                            Json{{"path", 12}, {"status", "failed"}}, Json{{"path", "/a"}, {"status", "paused"}},
                            Json{{"path", ""}, {"status", "start"}}, Json()}) {
        emit(bad);
        EXPECT_EQ(set.size(), 2) << bad.dump();
    }
    emit(Json{{"path", "/a"}, {"status", "failed"}});
    emit(Json{{"path", "/b"}, {"status", "success"}});
    EXPECT_EQ(set.size(), 0);
    EXPECT_EQ(DownloadActivitySet::forHomeButtons().size(), 0) << "the home buttons keep their own set";
    // Dropping the subscription stops the set listening, so the "start" for /c adds nothing.
    subscription.reset();
    emit(Json{{"path", "/c"}, {"status", "start"}});
    EXPECT_EQ(set.size(), 0) << "no listener after the bar goes";
}

} // namespace

// The title block keeps its drawing between paints: a new colour, width or font size must still show.
TEST(HeaderTitleBlockTest, ARestyledOrResizedBlockDrawsItsNewLook)
{
    HeaderTitleBlock block(QStringLiteral("作品清单"), QStringLiteral("Works"), {});
    block.resize(300, int(std::ceil(block.blockHeight())));
    // The block is captured by reference, so each call grabs the block as it looks now.
    const auto litColours = [&block] {
        const QImage image = block.grab().toImage();
        QSet<QRgb> colours;
        int lit = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200) {
                    ++lit;
                    // Alpha above 200 counts a pixel as lit. Masking the low four bits of each
                    // channel merges anti-aliasing shades: (250, 248, 255) and pure white both
                    // become 0xF0F0F0, and (255, 0, 0) becomes 0xF00000.
                    colours.insert(QColor(c.red(), c.green(), c.blue()).rgb() & 0xF0F0F0);
                }
            }
        }
        return std::pair{lit, colours};
    };
    const auto [whiteLit, white] = litColours();
    ASSERT_GT(whiteLit, 0);
    EXPECT_TRUE(white.contains(0xF0F0F0));

    HeaderTitleBlock::Style red;
    red.color = QColor(0xFF, 0, 0);
    block.setStyle(red);
    const auto [redLit, reds] = litColours();
    EXPECT_TRUE(reds.contains(0xF00000));
    // No masked white remains, so the restyle redrew every lit pixel and not only part of the
    // block.
    EXPECT_FALSE(reds.contains(0xF0F0F0));

    // Wider: the centred title moves, so the drawing is not the old one stretched or clipped.
    const QImage narrow = block.grab().toImage();
    block.resize(600, block.height());
    const QImage wide = block.grab().toImage();
    EXPECT_EQ(wide.width(), narrow.width() * 2);
    // Wide is exactly twice as wide as narrow. Its left 300 columns still differ from narrow
    // because the centred title has moved right.
    EXPECT_NE(wide.copy(0, 0, 300, wide.height()), narrow);

    HeaderTitleBlock::Style large = red;
    large.titleFontSize = 40;
    block.setStyle(large);
    // A 40 px title lights more pixels than the red style's title did, so the block was redrawn at
    // the new size.
    EXPECT_GT(litColours().first, redLit);
}
