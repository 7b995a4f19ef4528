// The frosted chrome of the home screen over what its backdrop shows, and the carousel's photos
// drawn at the screen's device pixels.
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "features/home/home.h"
#include "features/home/home_startup_guards.h"
#include "features/home/swiper_pic.h"
#include "features/home/swiper_pic_test_peer.h"
#include "features/home/video_player_widget.h"
#include "features/media/unified_video_player.h"
#include "provider/common_datas.h"
#include "support/device_pixel_check.h"
#include "support/home_test_fixture.h"
#include "support/test_env.h"
#include "support/test_videos.h"
#include "widgets/pic_look_backdrop.h"
#include "widgets/pic_look_frosted_chip.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

namespace {

class HomeChromeBlurTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs(); // no start-up traffic
        commonDatas::instance().isCheckIndexLocalVideo2();
        commonDatas::instance().changeIndexVideoUrl(QString());
        commonDatas::instance().changeBannerType(QStringLiteral("0"));
        QDir(shopDir()).removeRecursively();
        QDir().mkpath(shopDir() + QStringLiteral("/imagedatas/-5_1"));
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        Navigator::setGlobal(navigator);
        window.show();
    }
    void TearDown() override
    {
        delete navigator;
        Navigator::setGlobal(nullptr);
        commonDatas::instance().isCheckIndexLocalVideo2();
        commonDatas::instance().changeIndexVideoUrl(QString());
        HomeStartupGuards::resetForTests();
        HomeFixture::TearDown();
    }

    // Home images of one colour each, listed in the carousel's file.
    void writeCarousel(const QList<QColor> &colours)
    {
        QStringList items;
        for (int i = 0; i < colours.size(); ++i) {
            QImage image(960, 600, QImage::Format_RGB32);
            image.fill(colours[i]);
            const QString name = QStringLiteral("h%1.png").arg(i);
            ASSERT_TRUE(image.save(shopDir() + QStringLiteral("/imagedatas/-5_1/") + name));
            items << QStringLiteral(R"({"url":"%1"})").arg(name);
        }
        TestEnv::writeFile(shopDir() + QStringLiteral("/-5_1images.dat"), ('[' + items.join(',') + ']').toUtf8());
    }
    Home *pushHome()
    {
        home = new Home();
        navigator->push(QStringLiteral("home"), home);
        return home;
    }
    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        return home->findChild<T *>(name);
    }
    SwiperPic *settledCarousel(int images)
    {
        auto *carousel = child<SwiperPic>(QStringLiteral("SwiperPic"));
        EXPECT_NE(carousel, nullptr);
        if (carousel)
            EXPECT_TRUE(TestEnv::waitUntil([&] { return carousel->images().size() == images && carousel->isSettled(); }));
        return carousel;
    }
    // A paint of chip: whether it blurred, and the colour near its top centre, inside any rounding.
    static std::pair<bool, QColor> paintOf(PicLookFrostedChip *chip)
    {
        const QImage shot = chip->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        const QColor colour = shot.pixelColor(int(chip->width() / 2 * ratio), int(4 * ratio)).toRgb();
        return {chip->blurredLastPaint(), colour};
    }

    // The chrome's own translucent grey over nothing.
    static void expectPlainFill(const QColor &colour)
    {
        EXPECT_NEAR(colour.alpha(), 0x66, 2);
        for (const int channel : {colour.red(), colour.green(), colour.blue()})
            EXPECT_NEAR(channel, 0x33, 3) << colour.name(QColor::HexArgb).toStdString();
    }

    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<Home> home;
};

// The bar and a round button over the carousel: each shows the photo beneath it, blurred, under
// its translucent fill; with nothing published they draw only the fill.
TEST_F(HomeChromeBlurTest, MenuBarAndRoundButtonBlurTheCarouselsPhoto)
{
    writeCarousel({Qt::red});
    pushHome();
    settledCarousel(1);
    for (const char *name : {"homeMenuBar", "homeBtnDownload", "homeMenuButton"}) {
        SCOPED_TRACE(name);
        auto *chip = child<PicLookFrostedChip>(QString::fromLatin1(name));
        ASSERT_NE(chip, nullptr);
        ASSERT_TRUE(chip->isVisible());
        const auto [blurred, colour] = paintOf(chip);
        EXPECT_TRUE(blurred);
        // Red beneath a 40 % grey: clearly red, not the grey of a plain fill.
        EXPECT_GT(colour.red(), 140) << colour.name(QColor::HexArgb).toStdString();
        EXPECT_LT(colour.green(), 60);
        EXPECT_EQ(colour.alpha(), 255);
    }
}

TEST_F(HomeChromeBlurTest, WithNoPhotoShownTheChromeDrawsItsPlainFill)
{
    pushHome(); // no carousel file: a black backdrop
    settledCarousel(0);
    for (const char *name : {"homeMenuBar", "homeBtnDownload"}) {
        SCOPED_TRACE(name);
        auto *chip = child<PicLookFrostedChip>(QString::fromLatin1(name));
        ASSERT_NE(chip, nullptr);
        const auto [blurred, colour] = paintOf(chip);
        EXPECT_FALSE(blurred);
        expectPlainFill(colour);
    }
}

// While the carousel cross-fades, the picture beneath the chrome fades with it, frame by frame.
TEST_F(HomeChromeBlurTest, ThePublishedPictureFollowsTheCrossFade)
{
    writeCarousel({Qt::red, Qt::blue});
    pushHome();
    SwiperPic *carousel = settledCarousel(2);
    ASSERT_NE(carousel, nullptr);
    auto *button = child<PicLookFrostedChip>(QStringLiteral("homeBtnDownload"));
    PicLookBackdrop *backdrop = PicLookBackdrop::under(button);
    ASSERT_NE(backdrop, nullptr);
    const auto centre = [&] { return backdrop->image().pixelColor(backdrop->image().rect().center()); };
    EXPECT_GT(centre().red(), 200);

    // The fade held half-way, as one of its frames: both photos show, blended as the carousel
    // paints them (the new one at half opacity over the old one at half), beneath the chrome too.
    carousel->setTimings(100000, 1000);
    SwiperPicTestPeer::addActive(*carousel);
    auto *fade = carousel->findChild<QVariantAnimation *>();
    ASSERT_NE(fade, nullptr);
    fade->pause();
    // Held, the fade is settled once the photo it moves to is decoded.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return carousel->isSettled(); }));
    fade->setCurrentTime(500);
    const QColor half = centre();
    EXPECT_NEAR(half.red(), 64, 12) << half.name().toStdString();
    EXPECT_NEAR(half.blue(), 127, 12) << half.name().toStdString();
    const auto [blurredHalf, colourHalf] = paintOf(button);
    EXPECT_TRUE(blurredHalf);
    EXPECT_GT(colourHalf.blue(), colourHalf.red() + 25) << colourHalf.name().toStdString();

    fade->resume();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return carousel->isSettled(); }));
    EXPECT_GT(centre().blue(), 200);
    EXPECT_LT(centre().red(), 30);
    const auto [blurred, colour] = paintOf(button);
    EXPECT_TRUE(blurred);
    EXPECT_GT(colour.blue(), 140);
}

// Over the index video the chrome blurs the frame shown; before the first frame and while the
// player is released it draws its plain fill.
TEST_F(HomeChromeBlurTest, OverTheVideoTheChromeBlursItsFramesOnlyWhileTheyShow)
{
    const QString video = shopDir() + QStringLiteral("/index.mp4");
    QString why;
    ASSERT_TRUE(TestVideos::makeMp4(video, 160, 90, 30, &why)) << why.toStdString();
    commonDatas::instance().isCheckIndexLocalVideo();
    commonDatas::instance().changeIndexVideoUrl(video);
    pushHome();
    auto *holder = child<VideoPlayerWidget>(QStringLiteral("VideoPlayerWidget"));
    ASSERT_NE(holder, nullptr);
    auto *button = child<PicLookFrostedChip>(QStringLiteral("homeBtnDownload"));
    ASSERT_NE(button, nullptr);
    PicLookBackdrop *backdrop = PicLookBackdrop::under(button);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->surface(), holder->frameSurface());

    ASSERT_TRUE(TestEnv::waitUntil([&] { return !backdrop->image().isNull(); }, 30000)) << "a frame is published";
    EXPECT_TRUE(paintOf(button).first);

    holder->releaseForBackground();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return backdrop->image().isNull(); }));
    const auto [blurred, colour] = paintOf(button);
    EXPECT_FALSE(blurred);
    expectPlainFill(colour);
}

// The carousel in a child process at each scale: a photo of one-pixel squares as large as the
// carousel's device pixels keeps every square.
TEST(HomeCarouselDevicePixels, ACheckerboardKeepsItsPatternAtEachScale)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        QByteArray output;
        const int code = DevicePixelCheck::runChildAtScale(QStringLiteral("DISABLED_HomeCarouselScaledChild.*"), scale, &output);
        EXPECT_EQ(code, 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[       OK ]")) << output.toStdString();
    }
}

TEST(DISABLED_HomeCarouselScaledChild, ShowsTheCheckerboardAtDevicePixels)
{
    if (!DevicePixelCheck::inScaledChild())
        GTEST_SKIP() << "run by HomeCarouselDevicePixels";
    QWidget window;
    window.resize(320, 200);
    window.show();
    const double ratio = window.devicePixelRatioF();
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("scaled-carousel"));
    const QString shop = TestEnv::run(resolveShopDataDirectory());
    QDir().mkpath(shop + QStringLiteral("/imagedatas/-5_1"));
    const QSize pixels(int(320 * ratio), int(200 * ratio));
    ASSERT_TRUE(DevicePixelCheck::checkerboard(pixels).save(shop + QStringLiteral("/imagedatas/-5_1/c.png")));
    TestEnv::writeFile(shop + QStringLiteral("/-5_1images.dat"), R"([{"url":"c.png"}])");

    SwiperPic carousel(&window);
    carousel.setGeometry(window.rect());
    carousel.show();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return carousel.images().size() == 1 && carousel.isSettled(); }));
    EXPECT_GT(DevicePixelCheck::patternShareOf(carousel), 0.99) << "scale " << ratio;
}

} // namespace
