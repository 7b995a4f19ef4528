#include "commons/ui/image_loader.h"
#include "support/test_env.h"
#include "widgets/image_view.h"

#include <QBuffer>
#include <QSignalSpy>
#include <cmath>
#include <optional>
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

// A picture at rest is copied on whole pixels; boxes whose fitted size is fractional must still
// be covered to every edge (cover) or span the full width centred (contain).
TEST(ImageView, APictureAtRestFillsFractionalBoxesToTheEdge)
{
    const QString dir = TestEnv::makeDir("image-view-fit");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(0, 160, 0));
    const QString path = dir + "/solid.png";
    ASSERT_TRUE(picture.save(path, "PNG"));
    const auto isPicture = [](QRgb pixel) { return qRed(pixel) < 40 && qGreen(pixel) > 120 && qBlue(pixel) < 40; };

    struct Case { QSize box; ImageView::Fit fit; };
    for (const Case &c : {Case{{101, 67}, ImageView::Fit::cover}, Case{{99, 70}, ImageView::Fit::cover},
                          Case{{157, 37}, ImageView::Fit::cover}, Case{{101, 101}, ImageView::Fit::contain}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.box.width()).arg(c.box.height()).toStdString());
        ImageView view;
        view.setFit(c.fit);
        view.resize(c.box);
        QSignalSpy ready(&view, &ImageView::imageReady);
        view.setSource(ImageSource::file(path));
        ASSERT_TRUE(view.state() == ImageView::State::ready || ready.wait(10000));
        const QImage shown = view.grab().toImage();
        const int right = shown.width() - 1;
        const int bottom = shown.height() - 1;
        if (c.fit == ImageView::Fit::cover) {
            for (int x = 0; x <= right; ++x)
                ASSERT_TRUE(isPicture(shown.pixel(x, 0)) && isPicture(shown.pixel(x, bottom))) << "column " << x;
            for (int y = 0; y <= bottom; ++y)
                ASSERT_TRUE(isPicture(shown.pixel(0, y)) && isPicture(shown.pixel(right, y))) << "row " << y;
        } else {
            // 101 wide gives 67.33 high, centred from row 16.83.
            const QRectF drawn = view.pictureRect();
            EXPECT_TRUE(isPicture(shown.pixel(0, 50)) && isPicture(shown.pixel(right, 50)));
            EXPECT_FALSE(isPicture(shown.pixel(50, int(drawn.top()) - 1)));
            EXPECT_TRUE(isPicture(shown.pixel(50, int(std::ceil(drawn.top())) + 1)));
            EXPECT_TRUE(isPicture(shown.pixel(50, int(drawn.bottom()) - 1)));
            EXPECT_FALSE(isPicture(shown.pixel(50, int(std::ceil(drawn.bottom())) + 1)));
        }
    }
}

// The picture at rest is scaled for its box off the UI thread: a view that has its box gets the
// copy with the picture, and a resized view gets a new one. Bands of colour show that the copy
// keeps the right part of a cover-fitted picture.
TEST(ImageView, APictureAtRestIsScaledForItsBoxWithThePictureAndAgainAfterAResize)
{
    const QString dir = TestEnv::makeDir("image-view-rest-copy");
    QImage bands(300, 100, QImage::Format_RGB32);
    for (int x = 0; x < bands.width(); ++x) {
        const QRgb colour = x < 100 ? qRgb(220, 0, 0) : x < 200 ? qRgb(0, 200, 0) : qRgb(0, 0, 220);
        for (int y = 0; y < bands.height(); ++y)
            bands.setPixel(x, y, colour);
    }
    const QString path = dir + "/bands.png";
    ASSERT_TRUE(bands.save(path, "PNG"));
    const auto band = [](QRgb pixel) {
        return qRed(pixel) > 150 && qGreen(pixel) < 60 ? 'r' : qGreen(pixel) > 150 && qRed(pixel) < 60 ? 'g'
                                                           : qBlue(pixel) > 150 && qGreen(pixel) < 60 ? 'b' : '?';
    };

    ImageView view;
    view.setFit(ImageView::Fit::cover);
    view.resize(50, 50);
    view.show();
    QSignalSpy ready(&view, &ImageView::imageReady);
    view.setSource(ImageSource::file(path));
    ASSERT_TRUE(view.state() == ImageView::State::ready || ready.wait(10000));
    // Only the middle band lies inside the square box, and it is there with the picture.
    EXPECT_EQ(view.restCopySize(), QSize(50, 50));
    QImage shown = view.grab().toImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(49, 0), QPoint(25, 25), QPoint(0, 49), QPoint(49, 49)})
        EXPECT_EQ(band(shown.pixel(at)), 'g') << at.x() << "," << at.y();

    // Two quick resizes: the copy ends up made for the last box.
    view.resize(80, 50);
    view.resize(150, 50);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return view.restCopySize() == QSize(150, 50); }, 10000));
    shown = view.grab().toImage();
    EXPECT_EQ((std::string{band(shown.pixel(5, 25)), band(shown.pixel(75, 25)), band(shown.pixel(144, 25))}), "rgb");

    // A box the picture already fits is drawn from the picture itself.
    view.resize(300, 100);
    EXPECT_EQ(view.restCopySize(), QSize(300, 100));
    EXPECT_EQ(ImageLoader::instance().uiThreadDecodeCount(), 0);
}

TEST(ImageView, AViewMadeAfterAnEarlyDecodeDrawsTheCopyMadeForItsBoxAtOnce)
{
    const QString dir = TestEnv::makeDir("image-view-early-copy");
    const ImageSource early = ImageSource::file(writeJpeg(dir + "/early.jpg", {400, 640})).resized(200, 200);
    const ImageSource dropped = ImageSource::file(writeJpeg(dir + "/dropped.jpg", {400, 640})).resized(200, 200);
    const QSize box(100, 150);
    const int held = ImageLoader::instance().copiesHeld();

    // The cell's box is known before its card exists: the decode scales the copy too.
    ASSERT_TRUE(TestEnv::run(ImageLoader::instance().precache(early, ImageView::copyPlannerFor(box, ImageView::Fit::cover, 1.0))));
    EXPECT_EQ(ImageLoader::instance().copiesHeld(), held + 1);

    // A view of another box leaves that copy and has one of its own made.
    ImageView other;
    other.resize(box.width() + 20, box.height());
    other.setSource(early);
    EXPECT_EQ(other.state(), ImageView::State::ready);
    EXPECT_EQ(ImageLoader::instance().copiesHeld(), held + 1);
    EXPECT_TRUE(TestEnv::waitUntil([&] { return other.restCopySize() == QSize(120, 150); }, 10000));

    // The card made afterwards draws its copy with the picture, without waiting; it is handed
    // over once.
    ImageView view;
    view.resize(box);
    view.setSource(early);
    EXPECT_EQ(view.state(), ImageView::State::ready);
    EXPECT_EQ(view.restCopySize(), QSize(100, 150));
    EXPECT_EQ(ImageLoader::instance().copiesHeld(), held);

    // A screen closed while its early decode runs lets it go: neither the picture nor its copy
    // is kept.
    auto warming = ImageLoader::instance().precache(dropped, ImageView::copyPlannerFor(box, ImageView::Fit::cover, 1.0));
    ImageLoader::instance().evict(dropped);
    TestEnv::run(std::move(warming));
    EXPECT_FALSE(ImageLoader::instance().isCached(dropped));
    EXPECT_EQ(ImageLoader::instance().copiesHeld(), held);
    EXPECT_EQ(ImageLoader::instance().uiThreadDecodeCount(), 0);
}

// A card's cover asks for its picture before its card is laid out, and a settling window may
// lay it out a few times while the picture decodes: the view gets one copy, for its last box
// (copies for boxes it no longer has would only crowd out copies other views need).
TEST(ImageView, AViewGivenItsBoxesWhileItsPictureDecodesGetsOneCopyForTheLast)
{
    struct Case
    {
        const char *name;
        std::optional<QSize> before; // the box it had when it asked, if any
        std::vector<QSize> boxes;
    };
    const std::vector<Case> cases = {
        {"laid out once, late", std::nullopt, {QSize(90, 120)}},
        {"resized while decoding", QSize(60, 80), {QSize(70, 100), QSize(80, 110), QSize(90, 120)}},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = TestEnv::makeDir(QString("image-view-late-box-%1").arg(round++));
        // Decoded whole and large enough that its decode is still running while it is laid out.
        const ImageSource source = ImageSource::file(writeJpeg(dir + "/large.jpg", {3000, 4500}));
        const int made = ImageLoader::instance().copiesMade();
        const int held = ImageLoader::instance().copiesHeld();

        QWidget card;
        card.show();
        auto *view = new ImageView(&card);
        QSignalSpy ready(view, &ImageView::imageReady);
        if (c.before) {
            view->setGeometry(QRect(QPoint(0, 0), *c.before));
            view->show();
        }
        view->setSource(source);
        ASSERT_EQ(view->state(), ImageView::State::loading);
        for (const QSize box : c.boxes)
            view->setGeometry(QRect(QPoint(0, 0), box));
        view->show();
        ASSERT_TRUE(ready.wait(10000));
        EXPECT_EQ(view->restCopySize(), c.boxes.back());
        EXPECT_EQ(ImageLoader::instance().copiesMade() - made, 1);
        EXPECT_EQ(ImageLoader::instance().copiesHeld(), held);
    }
}
