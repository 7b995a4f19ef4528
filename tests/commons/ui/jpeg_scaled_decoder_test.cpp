#include "commons/ui/image_loader.h"
#include "commons/ui/jpeg_scaled_decoder.h"
#include "support/jpeg_fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A smooth photo stand-in: colour ramps and soft shapes, so two decoders at different scales
// agree closely everywhere.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(40 + x * 150 / size.width(), 30 + y * 180 / size.height(), 200 - (x + y) * 150 / (size.width() + size.height()));
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 200, 60));
    painter.drawEllipse(QRectF(size.width() * 0.2, size.height() * 0.3, size.width() * 0.5, size.height() * 0.3));
    painter.end();
    return image;
}

QByteArray encoded(const QImage &image, const char *format = "jpeg")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QImage readerDecode(const QByteArray &bytes, QSize size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(size);
    return reader.read();
}

// How far two pictures of one size are apart: the largest channel difference of each pixel,
// averaged and at its worst; and whether every pixel of ours has its unused byte full.
struct Difference
{
    double mean = 0;
    int worst = 0;
    bool opaque = true;
};

Difference differenceOf(const QImage &ours, const QImage &theirs)
{
    Difference difference;
    double total = 0;
    for (int y = 0; y < ours.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(ours.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(theirs.constScanLine(y));
        for (int x = 0; x < ours.width(); ++x) {
            difference.opaque = difference.opaque && qAlpha(a[x]) == 255;
            const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x]))});
            difference.worst = std::max(difference.worst, d);
            total += d;
        }
    }
    difference.mean = total / std::max(1, ours.width() * ours.height());
    return difference;
}

} // namespace

TEST(JpegScaledDecoder, FitsTheBoxAndMatchesTheImageReader)
{
    const struct
    {
        QSize stored;
        QSize box;
        QSize expected;
    } cases[] = {
        {{1000, 1600}, {541, 541}, {338, 541}}, // a half and a smooth pass
        {{1600, 1000}, {400, 400}, {400, 250}}, // by exactly a quarter: no smooth pass
        {{300, 200}, {1000, 1000}, {300, 200}}, // never enlarged
        {{901, 599}, {640, 640}, {640, 425}},   // more than a half: decoded whole, then scaled
        {{700, 500}, {690, 690}, {690, 493}},   // only an eighth less: decoded whole, then scaled
    };
    for (const auto &c : cases) {
        const QByteArray bytes = encoded(photo(c.stored));
        const std::optional<QImage> image = JpegScaledDecoder::decode(bytes, c.box, ImageLoader::kAllocationLimitBytes);
        ASSERT_TRUE(image) << c.stored.width() << "x" << c.stored.height();
        ASSERT_EQ(image->size(), c.expected);
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        const QImage reference = readerDecode(bytes, c.expected);
        const Difference difference = differenceOf(*image, reference);
        // Format_RGB32 wants its unused byte full.
        EXPECT_TRUE(difference.opaque) << c.stored.width();
        // Only the edges of the shape may differ by more than rounding.
        EXPECT_LT(difference.mean, 1.5) << c.stored.width();
        EXPECT_LT(difference.worst, 60) << c.stored.width();
    }
}

// The viewer's large photos: a 2250 px JPEG is decoded at the smallest of the library's quick
// scales (an eighth, a quarter, a half, whole) that covers the box, never at the slow ones in
// between, and looks as the whole decode smoothly scaled does.
TEST(JpegScaledDecoder, LargePhotoDecodedAtAReducedScaleMatchesTheWholeDecodeScaled)
{
    const struct
    {
        QSize stored;
        QSize target;
        int eighths;
    } scales[] = {
        {{2250, 1500}, {1620, 1080}, 8}, {{2250, 1500}, {1125, 750}, 4}, {{2250, 1500}, {1126, 750}, 8},
        {{1500, 2250}, {720, 1080}, 4},  {{2250, 1500}, {2250, 1500}, 8}, {{2250, 1500}, {563, 375}, 2},
        {{2250, 1500}, {564, 375}, 4},   {{16, 16}, {3, 3}, 2},
        {{9, 9}, {2, 2}, 1}, // a scaled side rounds up, as the library rounds it
    };
    for (const auto &c : scales)
        EXPECT_EQ(JpegScaledDecoder::eighthsFor(c.stored, c.target), c.eighths) << c.target.width();

    const QByteArray bytes = encoded(photo({2250, 1500}));
    const QImage whole = QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(whole.size(), QSize(2250, 1500));
    // A 1920 x 1080 screen: decoded whole and scaled once. A smaller window: decoded at half.
    for (const auto &[box, shownSize] : {std::pair{QSize(1920, 1080), QSize(1620, 1080)}, std::pair{QSize(1100, 1100), QSize(1100, 733)}}) {
        const std::optional<QImage> shown = JpegScaledDecoder::decode(bytes, box, ImageLoader::kAllocationLimitBytes);
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->size(), shownSize);
        const QImage reference = whole.scaled(shown->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const Difference difference = differenceOf(*shown, reference);
        EXPECT_LT(difference.mean, 1.0) << box.width();
        EXPECT_LT(difference.worst, 40) << box.width();
    }
}

TEST(JpegScaledDecoder, KeepsTheEmbeddedColourProfile)
{
    QImage wide = photo({400, 300});
    wide.setColorSpace(QColorSpace::DisplayP3);
    const std::optional<QImage> image = JpegScaledDecoder::decode(encoded(wide), {200, 200}, ImageLoader::kAllocationLimitBytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(200, 150));
    EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_FALSE(JpegScaledDecoder::decode(encoded(photo({400, 300})), {200, 200}, ImageLoader::kAllocationLimitBytes)->colorSpace().isValid());
}

TEST(JpegScaledDecoder, LeavesWhatItDoesNotTakeToTheImageReader)
{
    const QImage picture = photo({800, 600});
    const QByteArray whole = encoded(picture);
    const struct
    {
        const char *what;
        QByteArray bytes;
        qint64 limit;
    } cases[] = {
        {"turned by its orientation tag", JpegFixtures::withOrientation(whole, 6), ImageLoader::kAllocationLimitBytes},
        {"grey", encoded(picture.convertToFormat(QImage::Format_Grayscale8)), ImageLoader::kAllocationLimitBytes},
        {"cut off", whole.left(whole.size() / 2), ImageLoader::kAllocationLimitBytes},
        {"damaged inside", QByteArray(whole).replace(whole.size() / 2, 64, QByteArray(64, '\xff')), ImageLoader::kAllocationLimitBytes},
        {"not a JPEG", encoded(picture, "png"), ImageLoader::kAllocationLimitBytes},
        {"empty", QByteArray(), ImageLoader::kAllocationLimitBytes},
        {"over the memory limit", whole, 400 * 300 * 4 - 1},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(JpegScaledDecoder::decode(c.bytes, {400, 400}, c.limit)) << c.what;
    // An upright tag is no reason to leave it.
    EXPECT_EQ(JpegScaledDecoder::decode(JpegFixtures::withOrientation(whole, 1), {400, 400}, ImageLoader::kAllocationLimitBytes)->size(), QSize(400, 300));
    // The loader still gives the turned picture upright and refuses the broken ones.
    QString error;
    EXPECT_EQ(ImageLoader::decodeBytes(cases[0].bytes, QSize(400, 400), &error).size(), QSize(300, 400));
    EXPECT_TRUE(ImageLoader::decodeBytes(cases[2].bytes, QSize(400, 400), &error).isNull());
}
