#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"
#include "support/log_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray jpegOf(QSize size, QColor colour = QColor(40, 120, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

QString writeJpeg(const QString &dir, const QString &name, QSize size)
{
    const QString path = dir + "/" + name;
    TestEnv::writeFile(path, jpegOf(size));
    return path;
}

QImage load(const ImageSource &source)
{
    return TestEnv::run(ImageLoader::instance().load(source));
}

} // namespace

TEST(ImageLoader, OneKeyRequestedTwiceDecodesOnceOffTheUiThread)
{
    const QString dir = TestEnv::makeDir("loader-once");
    const ImageSource source = ImageSource::file(writeJpeg(dir, "a.jpg", {800, 600})).resized(400, 400);
    const int before = ImageLoader::instance().decodeCount();
    // Both requests start before either finishes; the second waits for the first.
    auto first = ImageLoader::instance().load(source);
    auto second = ImageLoader::instance().load(source);
    const QImage a = TestEnv::run(std::move(first));
    const QImage b = TestEnv::run(std::move(second));
    EXPECT_EQ(a.size(), QSize(400, 300));
    EXPECT_EQ(b.size(), QSize(400, 300));
    EXPECT_EQ(ImageLoader::instance().decodeCount() - before, 1);
    EXPECT_EQ(ImageLoader::instance().uiThreadDecodeCount(), 0);
    EXPECT_TRUE(ImageCache::instance().contains(source.key()));
    // A hit needs no decode at all.
    load(source);
    EXPECT_EQ(ImageLoader::instance().decodeCount() - before, 1);
}

TEST(ImageLoader, ResizedSourcesFitTheirBoxAndAreNeverEnlarged)
{
    const QString dir = TestEnv::makeDir("loader-fit");
    const QString wide = writeJpeg(dir, "wide.jpg", {2250, 1500});
    const QString small = writeJpeg(dir, "small.jpg", {300, 200});
    // Stored lying on its side: it fits its box standing upright.
    const QString turned = dir + "/turned.jpg";
    QImageWriter writer(turned, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(QImage::fromData(jpegOf({2250, 1500}))));
    struct Case
    {
        QString path;
        QSize box;
        QSize expected;
    } cases[] = {{wide, {1920, 1080}, {1620, 1080}}, {wide, {144, 144}, {144, 96}},
                 {small, {1000, 1000}, {300, 200}}, {wide, {4000, 4000}, {2250, 1500}},
                 {turned, {1920, 1080}, {720, 1080}}, {turned, {1000, 1000}, {667, 1000}}};
    for (const Case &c : cases) {
        const QImage image = load(ImageSource::file(c.path).resized(c.box.width(), c.box.height()));
        EXPECT_EQ(image.size(), c.expected) << c.path.toStdString() << " in " << c.box.width();
    }
    // The plain key is a second entry of the same file, decoded whole and drawn at its scale.
    const QImage plain = load(ImageSource::file(wide, 2.0));
    EXPECT_EQ(plain.size(), QSize(2250, 1500));
    EXPECT_EQ(plain.devicePixelRatio(), 2.0);
    EXPECT_NE(ImageSource::file(wide, 2.0).key(), ImageSource::file(wide, 2.0).resized(1920, 1080).key());
    EXPECT_EQ(ImageSource::file(wide, 0).scale(), 1.0);
}

TEST(ImageLoader, CroppedSourcesFillTheirBoxCutAroundTheCentre)
{
    // Green with red ends an eighth deep along the long side (along x when stored wide): any cut
    // that is not around the centre, or scaled to fit rather than to cover, shows red.
    const auto write = [](const QString &path, QSize stored, const char *format, QImageIOHandler::Transformations turn) {
        QImage image(stored, QImage::Format_RGB32);
        image.fill(QColor(30, 200, 30));
        const bool wide = stored.width() >= stored.height();
        const int end = (wide ? stored.width() : stored.height()) / 8;
        const QRect first = wide ? QRect(0, 0, end, stored.height()) : QRect(0, 0, stored.width(), end);
        QPainter paint(&image);
        paint.fillRect(first, QColor(220, 30, 30));
        paint.fillRect(wide ? first.translated(stored.width() - end, 0) : first.translated(0, stored.height() - end),
                       QColor(220, 30, 30));
        paint.end();
        QImageWriter writer(path, format);
        writer.setTransformation(turn);
        ASSERT_TRUE(writer.write(image)) << path.toStdString();
    };
    const QString dir = TestEnv::makeDir("loader-crop");
    const struct
    {
        const char *name;
        QSize stored;
        const char *format;
        QImageIOHandler::Transformations turn;
        QSize box;
    } cases[] = {
        {"wide.jpg", {800, 400}, "JPG", QImageIOHandler::TransformationNone, {100, 100}},
        {"tall.jpg", {400, 800}, "JPG", QImageIOHandler::TransformationNone, {120, 60}},
        {"wide.png", {800, 400}, "PNG", QImageIOHandler::TransformationNone, {100, 100}},
        // Stored wide, shown tall: the box is filled by the picture as shown.
        {"turned.jpg", {800, 400}, "JPG", QImageIOHandler::TransformationRotate90, {100, 50}},
        {"small.jpg", {160, 80}, "JPG", QImageIOHandler::TransformationNone, {320, 320}},
    };
    for (const auto &c : cases) {
        const QString path = dir + "/" + c.name;
        write(path, c.stored, c.format, c.turn);
        const ImageSource source = ImageSource::file(path).cropped(c.box.width(), c.box.height());
        const QImage image = load(source);
        ASSERT_EQ(image.size(), c.box) << c.name;
        for (const QPoint at : {QPoint(2, 2), QPoint(c.box.width() - 3, c.box.height() - 3),
                                QPoint(c.box.width() / 2, c.box.height() / 2)}) {
            const QColor pixel = image.pixelColor(at);
            EXPECT_TRUE(pixel.green() > 150 && pixel.red() < 100)
                << c.name << " at " << at.x() << "," << at.y() << ": " << pixel.name().toStdString();
        }
        EXPECT_TRUE(ImageCache::instance().contains(source.key())) << c.name;
    }
    const ImageSource file = ImageSource::file(dir + "/wide.jpg");
    EXPECT_NE(file.cropped(100, 100).key(), file.resized(100, 100).key());
    EXPECT_EQ(file.cropped(100, 100).resized(100, 100).key(), file.resized(100, 100).key());
    EXPECT_EQ(ImageLoader::instance().uiThreadDecodeCount(), 0);
}

TEST(ImageLoader, PicturesAboutToBeShownDecodeBeforeOthersWaitingForAThread)
{
    const QString dir = TestEnv::makeDir("loader-urgency");
    const QString path = writeJpeg(dir, "a.jpg", {1600, 1200});
    const int threads = ImageLoader::instance().threadCount();
    const int others = 6 * threads;
    QStringList finished;
    const auto track = [&finished](QCoro::Task<bool> task, QString name) -> QCoro::Task<> {
        co_await std::move(task);
        finished << name;
    };
    // Each box is a picture of its own. Far more decodes wait than there are threads.
    std::vector<QCoro::Task<>> waiting;
    for (int i = 0; i < others; ++i)
        waiting.push_back(track(ImageLoader::instance().precache(ImageSource::file(path).resized(400 + i, 400 + i)), "other"));
    waiting.push_back(track(ImageLoader::instance().precache(ImageSource::file(path).resized(300, 300), {},
                                                             ImageLoader::Urgency::inView),
                            "in view"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished.size() == others + 1; }, 30000));
    // It takes the first thread that comes free: only the decodes already running and a few
    // quick ones beside it end first, never most of those queued before it.
    EXPECT_LT(finished.indexOf("in view"), 4 * threads) << finished.join(',').toStdString();

    // A screenful asked for while the threads are idle decodes in its order: its first pictures
    // are not left behind the rest (as the first ones handed to idle threads would be by the
    // pool's own priorities).
    finished.clear();
    waiting.clear();
    const int screenful = 4 * threads;
    for (int i = 0; i < screenful; ++i)
        waiting.push_back(track(ImageLoader::instance().precache(ImageSource::file(path).resized(200 + i, 200 + i), {},
                                                                 ImageLoader::Urgency::inView),
                                QString::number(i)));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return finished.size() == screenful; }, 30000));
    // Taken together: on a machine with more decode threads than cores one of them may still
    // lose its core for a while and end late, but left behind they would all end last.
    double firstPlaces = 0;
    for (int i = 0; i < threads; ++i)
        firstPlaces += finished.indexOf(QString::number(i));
    EXPECT_LT(firstPlaces / threads, screenful / 2.0) << finished.join(',').toStdString();
}

TEST(ImageLoader, BadFilesGiveTheEmptyStateAndOneWarnLineEach)
{
    const QString dir = TestEnv::makeDir("loader-bad");
    const QByteArray good = jpegOf({400, 300});
    TestEnv::writeFile(dir + "/truncated.jpg", good.left(good.size() / 3));
    TestEnv::writeFile(dir + "/empty.jpg", {});
    TestEnv::writeFile(dir + "/text.jpg", "not an image at all");
    LogCapture::clearMirror();
    for (const char *name : {"truncated.jpg", "empty.jpg", "text.jpg", "missing.jpg"}) {
        // Resized and cropped decodes refuse the same files.
        const ImageSource file = ImageSource::file(dir + "/" + name);
        for (const ImageSource &source : {file.resized(200, 200), file.cropped(200, 100)}) {
            LogCapture::clearMirror();
            EXPECT_TRUE(load(source).isNull()) << name;
            EXPECT_FALSE(ImageCache::instance().contains(source.key())) << name;
            EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("[WARN][image] decode_failed path=") + dir + "/" + name + " ").size(), 1)
                << source.key().toStdString();
        }
    }
    EXPECT_EQ(ImageLoader::instance().uiThreadDecodeCount(), 0);
}

TEST(ImageLoader, AnOversizedPictureIsRefusedBeforeItsPixelsAreAllocated)
{
    // A PNG header claiming 30000 x 30000 pixels (3.6 GB decoded) and nothing behind it.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    const quint32 side = qToBigEndian<quint32>(30000);
    png.replace(16, 4, reinterpret_cast<const char *>(&side), 4);
    png.replace(20, 4, reinterpret_cast<const char *>(&side), 4);
    const QString dir = TestEnv::makeDir("loader-huge");
    TestEnv::writeFile(dir + "/huge.png", png);
    LogCapture::clearMirror();
    EXPECT_TRUE(load(ImageSource::file(dir + "/huge.png")).isNull());
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("decode_failed path=") + dir + "/huge.png").size(), 1);
}

class ImageLoaderNetwork : public StandinFixture
{
};

TEST_F(ImageLoaderNetwork, FetchesOverHttpAndRefusesOtherSchemes)
{
    standin.serveFile("/works/cover.jpg", jpegOf({1200, 800}));
    const QImage image = load(ImageSource::network(baseUrl() + "works/cover.jpg").resized(600, 600));
    EXPECT_EQ(image.size(), QSize(600, 400));

    const QString dir = TestEnv::makeDir("loader-scheme");
    const QString local = writeJpeg(dir, "local.jpg", {100, 100});
    LogCapture::clearMirror();
    for (const QString &url : {QStringLiteral("file://") + local, QStringLiteral("ftp://127.0.0.1/x.jpg"),
                               QStringLiteral("data:image/png;base64,AAAA"), local}) {
        EXPECT_TRUE(load(ImageSource::network(url)).isNull()) << url.toStdString();
    }
    EXPECT_EQ(LogCapture::mirrorLinesWith("fetch_failed").size(), 4);
    standin.clearRequests();
    EXPECT_TRUE(load(ImageSource::network(baseUrl() + "works/none.jpg")).isNull());
}
