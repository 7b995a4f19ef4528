#include "commons/ui/image_loader.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QBuffer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QString writeJpeg(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path, "JPG");
    return path;
}

} // namespace

TEST(ImageView, KeepsThePreviousPictureUntilTheNextIsDecodedAndShowsNothingForABrokenFile)
{
    const QString dir = TestEnv::makeDir("image-view");
    const QString first = writeJpeg(dir + "/first.jpg", {300, 200});
    const QString second = writeJpeg(dir + "/second.jpg", {200, 300});
    TestEnv::writeFile(dir + "/broken.jpg", "\xff\xd8\xff garbage");

    ImageView view;
    view.resize(100, 100);
    QSignalSpy ready(&view, &ImageView::imageReady);
    view.setSource(ImageSource::file(first).resized(150, 150));
    EXPECT_NE(view.state(), ImageView::State::failed);
    ASSERT_TRUE(ready.count() == 1 || ready.wait(10000));
    EXPECT_EQ(view.imageSize(), QSize(150, 100));

    view.setSource(ImageSource::file(second).resized(150, 150));
    // A small decode may finish before setSource returns; only while it is
    // still pending must the first picture stay up.
    if (view.state() == ImageView::State::loading) {
        EXPECT_TRUE(view.hasImage());
        EXPECT_EQ(view.imageSize(), QSize(150, 100));
    }
    ASSERT_TRUE(ready.count() == 2 || ready.wait(10000));
    EXPECT_EQ(view.imageSize(), QSize(100, 150));

    // A cached source is shown at once, without waiting.
    view.setSource(ImageSource::file(first).resized(150, 150));
    EXPECT_EQ(view.state(), ImageView::State::ready);
    EXPECT_EQ(view.imageSize(), QSize(150, 100));

    view.setSource(ImageSource::file(dir + "/broken.jpg").resized(150, 150));
    ASSERT_TRUE(ready.count() == 3 || ready.wait(10000));
    EXPECT_FALSE(ready.last().at(0).toBool());
    EXPECT_EQ(view.state(), ImageView::State::failed);
    EXPECT_FALSE(view.hasImage());
    EXPECT_EQ(ImageLoader::instance().uiThreadDecodeCount(), 0);
}

TEST(ImageView, ALateDecodeOfAReplacedSourceIsDropped)
{
    const QString dir = TestEnv::makeDir("image-view-late");
    const QString slow = writeJpeg(dir + "/slow.jpg", {2000, 1500});
    ImageView view;
    QSignalSpy ready(&view, &ImageView::imageReady);
    view.setSource(ImageSource::file(slow));
    view.setSource(std::nullopt);
    EXPECT_EQ(view.state(), ImageView::State::empty);
    // The decode still lands in the cache, but the view stays empty.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return ImageLoader::instance().isCached(ImageSource::file(slow)); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 0);
    EXPECT_FALSE(view.hasImage());
}
