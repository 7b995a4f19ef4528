#include "commons/platform/image_srgb_normalizer.h"
#include "channel_handler_registration.h"
#include "image_srgb_plugin.h"
#include "support/jpeg_fixtures.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QColorTransform>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A picture whose top-left quarter is marked, so a lost orientation shows.
QImage makePicture(QImage::Format format, const QColor &fill, const QColor &mark, QColorSpace colorSpace)
{
    QImage image(64, 32, format);
    image.fill(fill);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixelColor(x, y, mark);
    image.setColorSpace(colorSpace);
    return image;
}

void save(const QImage &image, const QString &path, const QByteArray &format)
{
    QImageWriter writer(path, format);
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

QImage readRaw(const QString &path, QByteArray *format = nullptr)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (format)
        *format = reader.format();
    return reader.read();
}

// What the fill colour of a picture in `from` looks like in sRGB.
QColor inSrgb(const QColor &colour, const QColorSpace &from)
{
    return from.transformationToColorSpace(QColorSpace(QColorSpace::SRgb)).map(colour);
}

void expectNear(const QColor &actual, const QColor &expected, int tolerance)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

QStringList folderEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Stamp
{
    QByteArray bytes;
    QDateTime modified;
};
Stamp stampOf(const QString &path)
{
    return {TestEnv::readFile(path), QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
}

// Inserts a segment right after the JPEG start marker.
void insertSegment(const QString &path, uchar marker, const QByteArray &body)
{
    TestEnv::writeFile(path, JpegFixtures::withSegment(TestEnv::readFile(path), marker, body));
}

// Inserts an EXIF block with the given orientation.
void addExifOrientation(const QString &path, quint8 orientation)
{
    TestEnv::writeFile(path, JpegFixtures::withOrientation(TestEnv::readFile(path), orientation));
}

// The segments of a JPEG up to its pixel data, as (marker, body) pairs.
std::vector<std::pair<int, QByteArray>> jpegSegments(const QByteArray &data)
{
    std::vector<std::pair<int, QByteArray>> segments;
    qsizetype at = 2;
    while (at + 4 <= data.size() && uchar(data[at]) == 0xFF) {
        const int marker = uchar(data[at + 1]);
        const int length = (uchar(data[at + 2]) << 8) | uchar(data[at + 3]);
        segments.emplace_back(marker, data.mid(at + 4, length - 2));
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return segments;
}

// Where the compressed pixels start: after the start-of-scan segment.
qsizetype pixelDataStart(const QByteArray &data)
{
    const auto segments = jpegSegments(data);
    const qsizetype scan = data.indexOf(QByteArray::fromHex("ffda"), 2);
    return scan < 0 ? -1 : scan + 2 + segments.back().second.size() + 2;
}

// A smooth photo-like picture with a sharp patch near one corner, of a size that is no multiple
// of the 16-pixel blocks, so a wrongly turned, shuffled or cut picture shows.
QImage makePhoto(QColorSpace colorSpace, QSize size = QSize(50, 30))
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 4 && y < h / 3 ? qRgb(30, 60, 200)
                                                        : qRgb(40 + 200 * x / w, 60 + 150 * y / h, 220 - 150 * x / w));
    image.setColorSpace(colorSpace);
    return image;
}

double meanDifference(const QImage &a, const QImage &b)
{
    const QImage left = a.convertToFormat(QImage::Format_RGB32), right = b.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * left.width() * left.height());
}

// How many times the watched file was opened since the watch began (watched for closes too, as
// the kernel merges an event into an identical one still unread).
int opensSeen(int watcher)
{
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(watcher, events, sizeof events);
        if (got <= 0)
            return opens;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace

TEST(ImageSrgbPlugin, ConvertedJpegMatchesQtsConversionOfWhatIsShown)
{
    const QString dir = TestEnv::makeDir("jpeg-orientations");
    struct Case
    {
        QSize size;
        int orientation;
    };
    std::vector<Case> cases;
    for (int orientation = 1; orientation <= 8; ++orientation)
        cases.push_back({QSize(50, 30), orientation}); // every EXIF orientation
    // A tall picture's rows pass the encoder's ring of bands several times.
    cases.push_back({QSize(36, 150), 1});
    cases.push_back({QSize(36, 150), 6});
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1x%2 orientation %3").arg(c.size.width()).arg(c.size.height()).arg(c.orientation).toStdString());
        const QString path = dir + QString("/%1x%2-o%3.jpg").arg(c.size.width()).arg(c.size.height()).arg(c.orientation);
        save(makePhoto(QColorSpace(QColorSpace::DisplayP3), c.size), path, "jpeg");
        addExifOrientation(path, quint8(c.orientation));
        // Qt's reader drops the profile of a picture it turns, so it is put back by hand here.
        QImage shownBefore = readRaw(path);
        shownBefore.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QImage expected = shownBefore.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));

        ASSERT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));

        const QImage shownAfter = readRaw(path);
        ASSERT_EQ(shownAfter.size(), c.orientation >= 5 ? c.size.transposed() : c.size);
        EXPECT_TRUE(shownAfter.colorSpace() == QColorSpace(QColorSpace::SRgb));
        // Re-encoding costs a level or so on average; a patch in the wrong corner costs dozens.
        EXPECT_LT(meanDifference(shownAfter, expected), 2.0);
    }
    EXPECT_EQ(folderEntries(dir).size(), cases.size());
}

TEST(ImageSrgbPlugin, ConvertedJpegCarriesTheSameMarkersAsQtsWriterGives)
{
    const QString dir = TestEnv::makeDir("jpeg-markers");
    const QString path = dir + "/photo.jpg";
    QImage photo = makePhoto(QColorSpace(QColorSpace::AdobeRgb));
    photo.setDotsPerMeterX(5000); // stored as 50 dots per centimetre
    photo.setDotsPerMeterY(5000);
    photo.setText("Description", "studio");
    save(photo, path, "jpeg");
    // What converting with Qt's reader and writer gives for the same file.
    QImage decoded = readRaw(path);
    decoded.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    QByteArray reference;
    {
        QBuffer buffer(&reference);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(95);
        ASSERT_TRUE(writer.write(decoded));
    }

    ASSERT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));

    // JFIF with the density, the comment, the sRGB profile, the quality tables of quality 95, a
    // baseline frame with 4:2:0 chroma and the standard code tables: all as Qt writes them.
    auto expected = jpegSegments(reference);
    auto actual = jpegSegments(TestEnv::readFile(path));
    ASSERT_FALSE(actual.empty());
    expected.pop_back(); // the scan headers may differ only if the pixels' coding does
    actual.pop_back();
    EXPECT_EQ(actual, expected);
}

TEST(ImageSrgbPlugin, GreyJpegWithAWideGamutProfileIsConverted)
{
    const QString path = TestEnv::makeDir("grey") + "/grey.jpg";
    QImage grey(40, 24, QImage::Format_Grayscale8);
    grey.fill(QColor(90, 90, 90));
    save(grey, path, "jpeg");
    QByteArray icc("ICC_PROFILE\0\x01\x01", 14);
    icc += QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    insertSegment(path, 0xE2, icc);

    // The libjpeg path declines grey; the general path works from the bytes already read, so the
    // file is opened once for the profile check and once for the conversion.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    EXPECT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));
    const int opened = opensSeen(watcher);
    EXPECT_LE(opened, 2);
    ::close(watcher);

    const QImage after = readRaw(path);
    EXPECT_EQ(after.size(), QSize(40, 24));
    EXPECT_TRUE(after.colorSpace() == QColorSpace(QColorSpace::SRgb));
    expectNear(after.pixelColor(20, 12), inSrgb(QColor(90, 90, 90), QColorSpace(QColorSpace::AdobeRgb)), 2);
}

TEST(ImageSrgbPlugin, WideGamutFilesBecomeSrgbUnderTheirNameAndFormat)
{
    const QString dir = TestEnv::makeDir("wide");
    const QColor fill(120, 160, 60);
    const QColor mark(30, 60, 200);
    const struct
    {
        QString name;
        QByteArray format;
        QImage::Format pixels;
        QColorSpace colorSpace;
        QColor fill;
        int tolerance;
    } cases[] = {
        {"p3.jpg", "jpeg", QImage::Format_RGB32, QColorSpace(QColorSpace::DisplayP3), fill, 6},
        {"adobe.jpeg", "jpeg", QImage::Format_RGB32, QColorSpace(QColorSpace::AdobeRgb), fill, 6},
        {"p3.png", "png", QImage::Format_RGB32, QColorSpace(QColorSpace::DisplayP3), fill, 1},
        // Alpha survives the round trip in a PNG.
        {"adobe-alpha.png", "png", QImage::Format_ARGB32, QColorSpace(QColorSpace::AdobeRgb), QColor(120, 160, 60, 128), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir + "/" + c.name;
        save(makePicture(c.pixels, c.fill, mark, c.colorSpace), path, c.format);
        const QByteArray before = TestEnv::readFile(path);

        EXPECT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));

        QByteArray format;
        const QImage after = readRaw(path, &format);
        EXPECT_EQ(format, c.format);
        EXPECT_NE(TestEnv::readFile(path), before);
        EXPECT_TRUE(after.colorSpace() == QColorSpace(QColorSpace::SRgb)) << after.colorSpace().description().toStdString();
        EXPECT_EQ(after.size(), QSize(64, 32));
        expectNear(after.pixelColor(50, 25), inSrgb(c.fill, c.colorSpace), c.tolerance);
        expectNear(after.pixelColor(5, 5), inSrgb(mark, c.colorSpace), c.tolerance);
    }
    // No temporary file is left behind.
    EXPECT_EQ(folderEntries(dir), QStringList({"adobe-alpha.png", "adobe.jpeg", "p3.jpg", "p3.png"}));
}

TEST(ImageSrgbPlugin, ConvertedJpegLooksTheSameWayUp)
{
    const QString dir = TestEnv::makeDir("orientation");
    const QString path = dir + "/rotated.jpg";
    const QColor mark(30, 60, 200);
    save(makePicture(QImage::Format_RGB32, QColor(120, 160, 60), mark, QColorSpace(QColorSpace::DisplayP3)), path, "jpeg");
    addExifOrientation(path, 6); // shown turned 90° clockwise
    const QImage shownBefore = readRaw(path);
    ASSERT_EQ(shownBefore.size(), QSize(32, 64));

    EXPECT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));

    const QImage shownAfter = readRaw(path);
    EXPECT_EQ(shownAfter.size(), QSize(32, 64));
    EXPECT_TRUE(shownAfter.colorSpace() == QColorSpace(QColorSpace::SRgb));
    // The marked quarter is still where it was shown before (top-right after the turn).
    expectNear(shownAfter.pixelColor(24, 5), inSrgb(mark, QColorSpace(QColorSpace::DisplayP3)), 6);
    expectNear(shownAfter.pixelColor(5, 50), inSrgb(QColor(120, 160, 60), QColorSpace(QColorSpace::DisplayP3)), 6);
}

TEST(ImageSrgbPlugin, SrgbAndUntaggedFilesAreLeftUntouched)
{
    const QString dir = TestEnv::makeDir("untouched");
    QColorSpace namedSrgb(QColorSpace::DisplayP3);
    namedSrgb.setDescription("Custom SRGB Profile"); // the name decides
    const struct
    {
        QString name;
        QByteArray format;
        QColorSpace colorSpace;
    } cases[] = {
        {"srgb.jpg", "jpeg", QColorSpace(QColorSpace::SRgb)},
        {"srgb.png", "png", QColorSpace(QColorSpace::SRgb)},
        {"untagged.jpg", "jpeg", QColorSpace()},
        {"named.png", "png", namedSrgb},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir + "/" + c.name;
        save(makePicture(QImage::Format_RGB32, Qt::red, Qt::blue, c.colorSpace), path, c.format);
        // Backdate, so a rewrite within the same clock tick would still show.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        const Stamp before = stampOf(path);

        EXPECT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));

        const Stamp after = stampOf(path);
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.modified, before.modified);
    }
    EXPECT_EQ(folderEntries(dir).size(), 4);
}

TEST(ImageSrgbPlugin, ProfileNamesDecideWideGamutFirst)
{
    const struct
    {
        QColorSpace base;
        QString description;
        bool srgb;
    } cases[] = {
        {QColorSpace(QColorSpace::SRgb), "sRGB IEC61966-2.1", true},
        {QColorSpace(QColorSpace::SRgb), "sRGB with Display P3 notes", false},
        {QColorSpace(QColorSpace::DisplayP3), "srgb-ish", true},
        {QColorSpace(QColorSpace::DisplayP3), "", false},
        {QColorSpace(QColorSpace::SRgb), "", true},
        {QColorSpace(QColorSpace::AdobeRgb), "Adobe RGB (1998)", false},
        {QColorSpace(QColorSpace::ProPhotoRgb), "my ProPhoto", false},
        {QColorSpace(QColorSpace::DisplayP3), "DCI-P3 D65", false},
        {QColorSpace(), "", true}, // no colour information at all
    };
    for (const auto &c : cases) {
        QColorSpace space = c.base;
        if (space.isValid())
            space.setDescription(c.description);
        EXPECT_EQ(ImageSrgbPlugin::isAlreadySrgb(space), c.srgb) << c.description.toStdString();
    }
}

TEST(ImageSrgbPlugin, BrokenOrUnwritableFilesAnswerFalseAndStayAsTheyWere)
{
    const QString dir = TestEnv::makeDir("broken");
    const QString garbage = dir + "/garbage.jpg";
    TestEnv::writeFile(garbage, "this is no image at all");
    const QString truncated = dir + "/truncated.png";
    save(makePicture(QImage::Format_RGB32, Qt::red, Qt::blue, QColorSpace(QColorSpace::DisplayP3)), truncated, "png");
    TestEnv::writeFile(truncated, TestEnv::readFile(truncated).left(60));
    // A wide-gamut JPEG cut off inside its pixel data, and one with noise in the middle of it:
    // neither is rewritten as if it were whole.
    QImage grain(64, 64, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x)
            grain.setPixel(x, y, random.generate() | 0xff000000u);
    grain.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QString wide = dir + "/wide.jpg";
    save(grain, wide, "jpeg");
    const QByteArray whole = TestEnv::readFile(wide);
    QFile::remove(wide);
    const qsizetype pixels = pixelDataStart(whole);
    ASSERT_GT(pixels, 0);
    ASSERT_GT(whole.size() - pixels, 4000);
    const QString cut = dir + "/cut.jpg";
    TestEnv::writeFile(cut, whole.left(pixels + (whole.size() - pixels) / 2));
    const QString noisy = dir + "/noisy.jpg";
    QByteArray noise = whole;
    for (qsizetype i = pixels + (whole.size() - pixels) / 3; i < pixels + (whole.size() - pixels) / 2; ++i)
        noise[i] = char(random.generate());
    TestEnv::writeFile(noisy, noise);
    // A header claiming 60000 x 60000 pixels, to be turned upright.
    const QString huge = dir + "/huge.jpg";
    QByteArray claim = whole;
    const qsizetype frame = claim.indexOf(QByteArray::fromHex("ffc0"));
    ASSERT_GT(frame, 0);
    claim.replace(frame + 5, 4, QByteArray::fromHex("ea60ea60"));
    TestEnv::writeFile(huge, claim);
    addExifOrientation(huge, 6);
    // Readable, but its extension names a format this platform cannot write.
    const QString heic = dir + "/photo.heic";
    save(makePicture(QImage::Format_RGB32, Qt::red, Qt::blue, QColorSpace(QColorSpace::DisplayP3)), heic, "png");
    QDir().mkpath(dir + "/folder.jpg");

    for (const QString &path : {garbage, truncated, heic, cut, noisy, huge}) {
        const QByteArray before = TestEnv::readFile(path);
        EXPECT_FALSE(ImageSrgbPlugin::normalizeToSrgb(path)) << path.toStdString();
        EXPECT_EQ(TestEnv::readFile(path), before) << path.toStdString();
    }
    EXPECT_FALSE(ImageSrgbPlugin::normalizeToSrgb(dir + "/missing.jpg"));
    EXPECT_FALSE(ImageSrgbPlugin::normalizeToSrgb(dir + "/folder.jpg"));
    EXPECT_EQ(folderEntries(dir),
              QStringList({"cut.jpg", "garbage.jpg", "huge.jpg", "noisy.jpg", "photo.heic", "truncated.png"}));
}

// Grey pictures go through Qt's reader, which fills a cut-off part with grey and calls the read
// a success: a damaged grey photo must not be rewritten for good either.
TEST(ImageSrgbPlugin, DamagedGreyJpegsStayAsTheyWere)
{
    const QString dir = TestEnv::makeDir("damaged-grey");
    QImage grain(96, 96, QImage::Format_Grayscale8);
    QRandomGenerator random(5);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x)
            grain.scanLine(y)[x] = uchar(random.bounded(256));
    QByteArray icc("ICC_PROFILE\0\x01\x01", 14);
    icc += QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const auto greyJpeg = [&](bool progressive) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(95);
        writer.setProgressiveScanWrite(progressive);
        EXPECT_TRUE(writer.write(grain));
        return JpegFixtures::withSegment(buffer.data(), 0xE2, icc);
    };
    const QByteArray baseline = greyJpeg(false);
    const QByteArray progressive = greyJpeg(true);
    const qsizetype pixels = pixelDataStart(baseline);
    ASSERT_GT(baseline.size() - pixels, 4000);
    QByteArray noisy = baseline;
    for (qsizetype i = pixels + 200; i < pixels + 600; ++i)
        noisy[i] = char(random.generate());

    // The whole picture is converted: the cases below fail only for their damage.
    const QString whole = dir + "/whole.jpg";
    TestEnv::writeFile(whole, baseline);
    EXPECT_TRUE(ImageSrgbPlugin::normalizeToSrgb(whole));
    EXPECT_TRUE(readRaw(whole).colorSpace() == QColorSpace(QColorSpace::SRgb));

    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cut.jpg", baseline.left(pixels + (baseline.size() - pixels) / 2)},
        {"no-end-marker.jpg", baseline.left(baseline.size() - 2)},
        {"noisy.jpg", noisy},
        {"cut-progressive.jpg", progressive.left(progressive.size() * 2 / 3)},
        {"cut-download.jpg.part", baseline.left(pixels + (baseline.size() - pixels) / 3)},
    };
    for (const auto &c : cases) {
        const QString path = dir + "/" + c.name;
        TestEnv::writeFile(path, c.bytes);
        EXPECT_FALSE(ImageSrgbPlugin::normalizeToSrgb(path)) << c.name;
        EXPECT_EQ(TestEnv::readFile(path), c.bytes) << c.name;
    }
    EXPECT_EQ(folderEntries(dir).size(), std::size(cases) + 1);
}

TEST(ImageSrgbPlugin, OutputFormatFollowsTheExtension)
{
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.JPG"), "jpeg");
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.jfif"), "jpeg");
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.Png"), "png");
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.webp"), "webp");
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.heif"), "heic");
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.bmp"), "jpeg");
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/noext"), "jpeg");
    // A download still under its partial name is written in the format of its final name.
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.png.part"), "png");
    EXPECT_EQ(ImageSrgbPlugin::outputFormat("/a/b.jpg.part"), "jpeg");

    // A file without an extension is written back as JPEG under its own name.
    const QString path = TestEnv::makeDir("noext") + "/picture";
    save(makePicture(QImage::Format_RGB32, QColor(120, 160, 60), Qt::blue, QColorSpace(QColorSpace::DisplayP3)), path, "png");
    EXPECT_TRUE(ImageSrgbPlugin::normalizeToSrgb(path));
    QByteArray format;
    readRaw(path, &format);
    EXPECT_EQ(format, "jpeg");
}

TEST(ImageSrgbPlugin, ChannelAnswersEveryCallOnTheMainThread)
{
    const QString dir = TestEnv::makeDir("channel");
    ImageSrgbPlugin plugin;

    struct Answer
    {
        ChannelResult result;
        bool onMainThread = false;
    };
    std::vector<std::pair<QString, Answer>> answers;
    const auto call = [&](const QString &method, const QVariantMap &args, const QString &label) {
        plugin.handleMethodCall(method, args, [&answers, label](ChannelResult result) {
            answers.push_back({label, {std::move(result), QThread::currentThread() == qApp->thread()}});
        });
    };

    // Bad arguments are answered at once, before the call returns.
    call("normalizeToSrgb", {}, "none");
    call("normalizeToSrgb", {{"path", ""}}, "empty");
    call("normalizeToSrgb", {{"path", 42}}, "number");
    call("somethingElse", {{"path", dir + "/x.jpg"}}, "other");
    ASSERT_EQ(answers.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(answers[i].second.result.isOk());
        EXPECT_EQ(answers[i].second.result.value, QVariant(false));
    }
    EXPECT_EQ(answers[3].second.result.status, ChannelStatus::missingPlugin);
    answers.clear();

    QStringList labels;
    for (int i = 0; i < 4; ++i) {
        const QString path = dir + QString("/p%1.jpg").arg(i);
        save(makePicture(QImage::Format_RGB32, QColor(120, 160, 60), Qt::blue, QColorSpace(QColorSpace::DisplayP3)), path, "jpeg");
        call("normalizeToSrgb", {{"path", path}}, path);
        labels << path;
    }
    call("normalizeToSrgb", {{"path", dir + "/missing.jpg"}}, "missing");
    labels << "missing";
    EXPECT_TRUE(answers.empty()); // real work is never answered inside the call

    // Up to four conversions run at once, so answers come in the order they finish.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return answers.size() == 5; }, 20000));
    QStringList answered;
    for (const auto &[label, answer] : answers) {
        answered << label;
        EXPECT_TRUE(answer.onMainThread);
        EXPECT_EQ(answer.result.value, QVariant(label != "missing")) << label.toStdString();
    }
    answered.sort();
    labels.sort();
    EXPECT_EQ(answered, labels);
}

TEST(ImageSrgbPlugin, ClientReachesTheRegisteredHandler)
{
    registerChannelHandlers(ChannelRegistry::instance());
    ASSERT_FALSE(ChannelRegistry::instance().registrations().isEmpty());
    EXPECT_EQ(ChannelRegistry::instance().registrations().last().pluginKey, "ImageSrgbPlugin");
    EXPECT_EQ(ChannelRegistry::instance().registrations().last().channel, "kestrova/image_srgb");
    const QString dir = TestEnv::makeDir("client");
    const QString wide = dir + "/wide.jpg";
    const QString plain = dir + "/plain.png";
    save(makePicture(QImage::Format_RGB32, QColor(120, 160, 60), Qt::blue, QColorSpace(QColorSpace::DisplayP3)), wide, "jpeg");
    save(makePicture(QImage::Format_RGB32, QColor(120, 160, 60), Qt::blue, QColorSpace(QColorSpace::SRgb)), plain, "png");
    const QByteArray plainBefore = TestEnv::readFile(plain);

    EXPECT_EQ(TestEnv::run(ImageSrgbNormalizer::ensureNormalizedMany({wide, plain})), QStringList{wide});
    EXPECT_TRUE(readRaw(wide).colorSpace() == QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(TestEnv::readFile(plain), plainBefore);
    ChannelRegistry::instance().removeHandler(ImageSrgbPlugin::channelName);
}

TEST(ImageSrgbPlugin, ChecksAreAnsweredWhileConversionsRun)
{
    const QString dir = TestEnv::makeDir("lanes");
    // Photos big enough that each conversion takes far longer than a check.
    QImage photo(2400, 1600, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    photo.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    save(photo, dir + "/wide0.jpg", "jpeg");
    const QByteArray wideBytes = TestEnv::readFile(dir + "/wide0.jpg");
    const QString plain = dir + "/plain.jpg";
    save(makePicture(QImage::Format_RGB32, QColor(120, 160, 60), Qt::blue, QColorSpace(QColorSpace::SRgb)), plain, "jpeg");

    ImageSrgbPlugin plugin;
    QStringList answered;
    const auto call = [&](const QString &path) {
        plugin.handleMethodCall("normalizeToSrgb", {{"path", path}}, [&answered, path](ChannelResult result) {
            EXPECT_EQ(result.value, QVariant(true)) << path.toStdString();
            answered << path;
        });
    };
    // Four times as many conversions as there are conversion workers, then one check: queued
    // behind them, the check would be answered after at least three quarters of them.
    constexpr int conversions = 16;
    // Every file is written before the first call: writing them between the calls let the
    // first conversions end before the check was even asked for when the disk was slow.
    QStringList wide;
    for (int i = 0; i < conversions; ++i) {
        wide << dir + QString("/wide%1.jpg").arg(i);
        TestEnv::writeFile(wide.last(), wideBytes);
    }
    for (const QString &path : wide)
        call(path);
    call(plain);

    ASSERT_TRUE(TestEnv::waitUntil([&] { return answered.size() == conversions + 1; }, 120000));
    // The check did not wait for the conversions queued before it (on a loaded machine its
    // thread may still lose a round or two of them to the scheduler).
    EXPECT_LT(answered.indexOf(plain), conversions * 3 / 4) << answered.join(", ").toStdString();
    EXPECT_TRUE(readRaw(dir + QString("/wide%1.jpg").arg(conversions - 1)).colorSpace() == QColorSpace(QColorSpace::SRgb));
}
