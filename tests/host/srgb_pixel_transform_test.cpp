/*
 * Tests SrgbPixelTransform against Qt's own convertToColorSpace. A synthetic sweep image tagged
 * with a wide-gamut space goes through apply in place, and a packed RGB888 copy of it goes through
 * applyRgb row by row; every channel must land within 2 of Qt's result, and the format must be
 * kept. The second test checks refusals: no transform for an invalid space, and apply returning
 * false while leaving the pixels and the colour space unchanged for premultiplied, RGB888 and
 * greyscale images. forColorSpace must hand back the same object for a space it has already
 * served.
 */
#include "srgb_pixel_transform.h"

#include <QColorSpace>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Every channel's full range in smooth runs, plus noise, so clipped and dark colours both occur.
QImage sweep(QImage::Format format, const QColorSpace &colorSpace)
{
    QImage image(256, 96, format);
    // A fixed seed keeps the noise rows identical on every run, so a failure reproduces.
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The top 32 rows are a gradient where red rises with x and blue falls. Alpha steps
            // down by 4 per row, from 255 at row 0 to 131 at row 31.
            if (y < 32)
                line[x] = qRgba(x, (x * 7 + y * 8) & 0xff, 255 - x, 255 - y * 4);
            else
                line[x] = random.generate();
            // RGB32 needs an opaque alpha byte, so the alpha of every pixel is forced to 0xff
            // there.
            if (format == QImage::Format_RGB32)
                line[x] |= 0xff000000u;
        }
    }
    // This only tags the pixels with the space; no pixel values change.
    image.setColorSpace(colorSpace);
    return image;
}

// Returns the largest difference in any channel, alpha included. It assumes both images have the
// same size and a 32-bit format.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                                std::abs(qGreen(lineA[x]) - qGreen(lineB[x])), std::abs(qBlue(lineA[x]) - qBlue(lineB[x])),
                                std::abs(qAlpha(lineA[x]) - qAlpha(lineB[x]))});
        }
    }
    return largest;
}

} // namespace

TEST(SrgbPixelTransform, MatchesQtsConversionForWideGamutSpaces)
{
    QColorSpace gamma22(QColorSpace::Primaries::AdobeRgb, 2.2f);
    const struct
    {
        const char *name;
        QColorSpace space;
        QImage::Format format;
    } cases[] = {
        {"display p3", QColorSpace(QColorSpace::DisplayP3), QImage::Format_RGB32},
        {"adobe rgb", QColorSpace(QColorSpace::AdobeRgb), QImage::Format_RGB32},
        {"prophoto, far outside sRGB", QColorSpace(QColorSpace::ProPhotoRgb), QImage::Format_RGB32},
        {"plain gamma curve, with alpha", gamma22, QImage::Format_ARGB32},
        // Read back from its own profile bytes, as a photo's space is.
        {"p3 from a profile", QColorSpace::fromIccProfile(QColorSpace(QColorSpace::DisplayP3).iccProfile()),
         QImage::Format_RGB32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto transform = SrgbPixelTransform::forColorSpace(c.space);
        ASSERT_TRUE(transform);
        QImage mine = sweep(c.format, c.space);
        // The reference is converted by Qt from a copy taken before mine is changed in place.
        QImage theirs = mine.copy();
        theirs.convertToColorSpace(QColorSpace(QColorSpace::SRgb));

        // Packed 3-byte rows, as the JPEG decoder hands them out, go through the same tables.
        QImage packed = mine.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < packed.height(); ++y)
            transform->applyRgb(packed.scanLine(y), packed.width());

        ASSERT_TRUE(transform->apply(mine));

        EXPECT_EQ(mine.format(), c.format);
        EXPECT_TRUE(mine.colorSpace() == QColorSpace(QColorSpace::SRgb));
        EXPECT_LE(largestDifference(mine, theirs), 2);
        // theirs passes through RGB32 to drop alpha, as the RGB888 copy did, and then both sides
        // are compared as ARGB32.
        EXPECT_LE(largestDifference(packed.convertToFormat(QImage::Format_ARGB32),
                                    theirs.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32)),
                  2);
        // The same profile is served from the cache.
        EXPECT_EQ(SrgbPixelTransform::forColorSpace(c.space), transform);
    }
}

TEST(SrgbPixelTransform, LeavesWhatItCannotConvertToTheCaller)
{
    // A default QColorSpace is invalid, so forColorSpace yields no transform.
    EXPECT_FALSE(SrgbPixelTransform::forColorSpace(QColorSpace()));
    const auto transform = SrgbPixelTransform::forColorSpace(QColorSpace(QColorSpace::DisplayP3));
    ASSERT_TRUE(transform);
    // Premultiplied and narrow formats are not its job: untouched, and said so.
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_Grayscale8}) {
        QImage image = sweep(QImage::Format_ARGB32, QColorSpace(QColorSpace::DisplayP3)).convertToFormat(format);
        const QImage before = image.copy();
        EXPECT_FALSE(transform->apply(image)) << format;
        EXPECT_EQ(image, before) << format;
        EXPECT_TRUE(image.colorSpace() == QColorSpace(QColorSpace::DisplayP3)) << format;
    }
}
