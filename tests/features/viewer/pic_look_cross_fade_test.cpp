#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "support/test_env.h"
#include "widgets/image_view.h"
#include "features/viewer/pic_look_cross_fade.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Noisy enough that its decode takes a while: the fade has to wait for it.
QString writePhoto(const QString &path, QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 31 + y * 17 + seed) % 251, (x * y + seed) % 253, (x ^ (y + seed)) & 0xff);
    }
    image.save(path, "JPG", 95);
    return path;
}

QWidget *overlayOf(PicLookCrossFade &fade)
{
    return fade.findChild<QWidget *>(QStringLiteral("picLookCrossFadeOverlay"));
}

// Every picture starts undecoded, whatever an earlier run left in the cache.
void forget(std::initializer_list<ImageSource> sources)
{
    for (const ImageSource &source : sources)
        ImageLoader::instance().evict(source);
}

struct FadeFixture
{
    FadeFixture()
    {
        host.resize(400, 300);
        content = new QWidget;
        image = new ImageView(content);
        image->resize(400, 300);
        fade = new PicLookCrossFade(content, image, &host);
        fade->resize(400, 300);
        host.show();
    }
    void show(const QString &key, const ImageSource &source)
    {
        fade->switchTo(key, [&] { image->setSource(source); });
    }

    QWidget host;
    QWidget *content;
    ImageView *image;
    PicLookCrossFade *fade;
};

} // namespace

TEST(PicLookCrossFade, APictureStillDecodingFadesInOnceItIsReadyAndTheOldOneStaysUntilThen)
{
    const QString dir = TestEnv::makeDir("cross-fade-wait");
    const ImageSource first = ImageSource::file(writePhoto(dir + "/a.jpg", {400, 300}, 1));
    const ImageSource second = ImageSource::file(writePhoto(dir + "/b.jpg", {3000, 2000}, 2)).resized(400, 300);
    const ImageSource broken = ImageSource::file(dir + "/missing.jpg");
    forget({first, second});
    FadeFixture f;
    QSignalSpy ready(f.image, &ImageView::imageReady);
    f.show("0", first);
    ASSERT_TRUE(ready.count() == 1 || ready.wait(10000));
    // The first picture simply appears.
    EXPECT_FALSE(f.fade->isFading());
    EXPECT_FALSE(overlayOf(*f.fade)->isVisible());
    const qint64 firstPixmap = f.image->pixmap().cacheKey();

    f.show("1", second);
    EXPECT_EQ(f.fade->key(), "1");
    EXPECT_TRUE(f.fade->isFading());
    // A decode that ended inside setSource leaves nothing to wait for.
    if (f.image->state() == ImageView::State::loading) {
        EXPECT_TRUE(f.fade->isWaitingForPicture());
        EXPECT_FALSE(overlayOf(*f.fade)->isVisible()) << "no frame is drawn while the picture decodes";
        EXPECT_EQ(f.image->pixmap().cacheKey(), firstPixmap);
        ASSERT_TRUE(ready.wait(10000));
    }
    EXPECT_FALSE(f.fade->isWaitingForPicture());
    EXPECT_TRUE(overlayOf(*f.fade)->isVisible());
    EXPECT_EQ(f.image->imageSize(), QSize(400, 267));
    // The fade runs from its start to its end with the new picture beneath.
    EXPECT_LT(f.fade->progress(), 0.5);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !f.fade->isFading(); }));
    EXPECT_EQ(f.fade->progress(), 1.0);
    EXPECT_FALSE(overlayOf(*f.fade)->isVisible());

    // A picture that cannot be decoded still ends the wait: the old one fades out.
    f.show("2", broken);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return f.image->state() == ImageView::State::failed; }));
    EXPECT_FALSE(f.fade->isWaitingForPicture());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !f.fade->isFading(); }));
}

TEST(PicLookCrossFade, AReadyPictureFadesAtOnceAndOnlyTheFirstFrameHidesWhatIsBeneath)
{
    const QString dir = TestEnv::makeDir("cross-fade-ready");
    const ImageSource first = ImageSource::file(writePhoto(dir + "/a.jpg", {400, 300}, 3));
    const ImageSource second = ImageSource::file(writePhoto(dir + "/b.jpg", {400, 300}, 4));
    forget({first, second});
    FadeFixture f;
    QSignalSpy ready(f.image, &ImageView::imageReady);
    f.show("0", first);
    ASSERT_TRUE(ready.count() == 1 || ready.wait(10000));
    f.show("1", second);
    ASSERT_TRUE(ready.count() == 2 || ready.wait(10000));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !f.fade->isFading(); }));
    ASSERT_TRUE(ImageCache::instance().contains(first.key()));

    // Back to a cached picture: the fade starts with the call, solid black under the old picture.
    f.show("0", first);
    QWidget *overlay = overlayOf(*f.fade);
    EXPECT_FALSE(f.fade->isWaitingForPicture());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(f.fade->progress(), 0.0);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_OpaquePaintEvent));
    // Once the new picture shows through, what lies beneath must be drawn again.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return f.fade->progress() > 0.0; }));
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_OpaquePaintEvent));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !f.fade->isFading(); }));

    // The same key changes the content without a fade.
    int changes = 0;
    f.fade->switchTo("0", [&] { ++changes; });
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f.fade->isFading());
}
