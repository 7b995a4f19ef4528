// The home carousel on a real shop folder: which images it cycles, what it skips, and what a
// broken list does.
#include "features/home/swiper_pic.h"
#include "features/home/swiper_pic_test_peer.h"

#include "commons/event_bus.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SwiperPicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The keynumber is set before the folder is resolved, so the carousel reads this shop's
        // folder.
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop-swiper"));
        shop = TestEnv::run(resolveShopDataDirectory());
        // The folder is wiped and "imagedatas/-5_1" recreated, so no image or list from an earlier
        // test shows up.
        QDir(shop).removeRecursively();
        QDir().mkpath(shop + QStringLiteral("/imagedatas/-5_1"));
        // Clearing the log mirror keeps the warning counts to one test.
        LogCapture::clearMirror();
        window.resize(640, 400);
        window.show();
    }
    void TearDown() override { delete carousel; }

    void writeImage(const QString &name, QColor colour, QSize size = QSize(900, 600))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(shop + QStringLiteral("/imagedatas/-5_1/") + name, "JPG"));
    }
    void writeList(const QByteArray &json) { TestEnv::writeFile(shop + QStringLiteral("/-5_1images.dat"), json); }

    // The default switch interval of 100000 ms keeps the carousel from changing image on its own
    // during a test; the fade takes 40 ms.
    SwiperPic *make(int switchMs = 100000, int fadeMs = 40)
    {
        carousel = new SwiperPic(&window);
        carousel->setGeometry(window.rect());
        carousel->setTimings(switchMs, fadeMs);
        carousel->show();
        return carousel;
    }
    bool waitForList(const QStringList &images)
    {
        return TestEnv::waitUntil([&] { return carousel->images() == images; });
    }
    // Waits for the fade to finish, then samples the pixel at (320, 200), the centre of the
    // 640×400 window.
    QColor shownColour()
    {
        EXPECT_TRUE(TestEnv::waitUntil([&] { return carousel->isSettled(); }));
        return QColor(carousel->grab().toImage().pixel(320, 200));
    }

    QString shop;
    QWidget window;
    QPointer<SwiperPic> carousel;
};

TEST_F(SwiperPicTest, CyclesTheImagesThatDownloadedAndSkipsTheFailedOne)
{
    writeImage(QStringLiteral("a.jpg"), Qt::red);
    writeImage(QStringLiteral("c.jpg"), Qt::blue);
    // "failed" has no image file, so only a.jpg and c.jpg remain, in list order.
    writeList(R"([{"url":"a.jpg","name":"A"},{"url":"failed","name":"B"},{"url":"c.jpg","name":"C"}])");
    make(300, 40);
    ASSERT_TRUE(waitForList({QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));
    EXPECT_EQ(carousel->activeIndex(), 0);
    EXPECT_GT(shownColour().red(), 200);

    QList<int> seen;
    QObject::connect(carousel, &SwiperPic::activeChanged, carousel, [&](int index) { seen << index; });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return seen.size() >= 3; }, 10000));
    // With two images and 300 ms switches, the index alternates 1, 0, 1 from its start at 0.
    EXPECT_EQ(seen.mid(0, 3), (QList<int>{1, 0, 1}));
    // The long interval stops switching, so the colour sampled matches the index read next.
    carousel->setTimings(100000, 40);
    if (carousel->activeIndex() == 1)
        EXPECT_GT(shownColour().blue(), 200);
}

TEST_F(SwiperPicTest, APayloadReplacesTheListAndKeepsTheIndexInside)
{
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"})
        writeImage(QString::fromLatin1(name), Qt::darkGreen, QSize(64, 48));
    writeList(R"([{"url":"1.jpg"},{"url":"2.jpg"},{"url":"3.jpg"},{"url":"4.jpg"},{"url":"5.jpg"}])");
    make();
    ASSERT_TRUE(waitForList({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}));
    // Four steps from index 0 reach 4, the last of five images.
    for (int i = 0; i < 4; ++i)
        SwiperPicTestPeer::addActive(*carousel);
    EXPECT_EQ(carousel->activeIndex(), 4);
    // Index 4 lies outside a three-image list, and the replacement list puts the index back at 0.
    bus().emit(QStringLiteral("homePage"), parseJson(QByteArray(R"([{"url":"1.jpg"},{"url":"2.jpg"},{"url":"3.jpg"}])")).value());
    EXPECT_EQ(carousel->images(), (QStringList{"1.jpg", "2.jpg", "3.jpg"}));
    EXPECT_EQ(carousel->activeIndex(), 0);

    // One image: the ticks change nothing.
    bus().emit(QStringLiteral("homePage"), parseJson(QByteArray(R"([{"url":"2.jpg"}])")).value());
    SwiperPicTestPeer::addActive(*carousel);
    EXPECT_EQ(carousel->activeIndex(), 0);
}

TEST_F(SwiperPicTest, NamesThatAreNotPlainFileNamesAreSkippedWithAWarning)
{
    writeImage(QStringLiteral("ok.jpg"), Qt::red);
    writeList(R"([{"url":"../../secret.jpg"},{"url":"ok.jpg"},{"url":"a/b.jpg"},{"url":".."},{"url":""},{"url":7}])");
    make();
    ASSERT_TRUE(waitForList({QStringLiteral("ok.jpg")}));
    // Only ok.jpg is kept from six entries, and exactly three skips are warned, all with reason
    // unsafe_name, so the other two drop without any home_image_skipped line.
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("home_image_skipped reason=unsafe_name")).size(), 3);
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("[WARN][home] home_image_skipped")).size(), 3);
}

// A list of a thousand unusable names costs the log 500 lines and one that counts the rest.
TEST_F(SwiperPicTest, AFloodOfUnusableNamesIsNamedFiveHundredTimes)
{
    writeImage(QStringLiteral("ok.jpg"), Qt::red);
    QByteArray list = "[";
    // 1200 unusable names come before ok.jpg: 500 are warned one by one, and one line counts the
    // 700 left over (1200 − 500).
    for (int i = 0; i < 1200; ++i)
        list += R"({"url":"../)" + QByteArray::number(i) + R"(.jpg"},)";
    writeList(list + R"({"url":"ok.jpg"}])");
    make();
    ASSERT_TRUE(waitForList({QStringLiteral("ok.jpg")}));
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("[WARN][home] home_image_skipped reason=unsafe_name")).size(), 500);
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("[WARN][home] home_image_skipped_more count=700")).size(), 1);
}

TEST_F(SwiperPicTest, ABrokenListKeepsWhatIsShownAndOnlyAFailedHomeRequestRereadsIt)
{
    writeImage(QStringLiteral("a.jpg"), Qt::red);
    writeList(R"([{"url":"a.jpg"}])");
    make();
    ASSERT_TRUE(waitForList({QStringLiteral("a.jpg")}));

    // The truncated list stays unreadable until the next write.
    writeList(R"([{"url":"a.jpg"},{"url":)"); // cut short
    // A "dioError" for "index" makes the carousel reread the list; it can't parse it, logs a
    // warning and keeps a.jpg.
    bus().emit(QStringLiteral("dioError"), "index");
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] { return !LogCapture::mirrorLinesWith(QStringLiteral("[WARN][home] home_images_unreadable")).isEmpty(); }));
    EXPECT_EQ(carousel->images(), QStringList{QStringLiteral("a.jpg")});

    writeImage(QStringLiteral("b.jpg"), Qt::blue);
    writeList(R"([{"url":"b.jpg"}])");
    // A "dioError" for "cate" leaves the carousel as it was, even with a new valid list on disk;
    // only "index" brings in b.jpg.
    bus().emit(QStringLiteral("dioError"), "cate");
    QTest::qWait(200);
    EXPECT_EQ(carousel->images(), QStringList{QStringLiteral("a.jpg")}) << "another module's failure changes nothing";
    bus().emit(QStringLiteral("dioError"), "index");
    EXPECT_TRUE(waitForList({QStringLiteral("b.jpg")}));
    EXPECT_GT(shownColour().blue(), 200);
}

TEST_F(SwiperPicTest, WithoutAFileTheBackdropIsBlackUntilImagesArrive)
{
    // With no list file the carousel has no images and shows black until a "homePage" payload
    // names an image that exists.
    make();
    QTest::qWait(200);
    EXPECT_TRUE(carousel->images().isEmpty());
    EXPECT_EQ(shownColour(), QColor(Qt::black));
    writeImage(QStringLiteral("late.jpg"), Qt::red);
    bus().emit(QStringLiteral("homePage"), parseJson(QByteArray(R"([{"url":"late.jpg","name":"x"}])")).value());
    EXPECT_GT(shownColour().red(), 200);
}

} // namespace
