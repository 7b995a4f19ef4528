/*
 * Checks that JpegExif::orientation reads the orientation from an APP1 block in either byte order.
 * It gives 1 when the block carries no orientation entry or is not Exif at all, and 0 when the
 * entry is out of range, of the wrong type or cut short.
 */
#include "commons/ui/jpeg_exif.h"
#include "support/jpeg_fixtures.h"

#include <QByteArray>
#include <gtest/gtest.h>

using JpegFixtures::exifBlock;

TEST(JpegExif, ReadsTheOrientationInEitherByteOrderAndTellsDamageApart)
{
    const struct
    {
        const char *what;
        QByteArray app1;
        int orientation;
    } cases[] = {
        {"big-endian", exifBlock(false, 0x0112, 3, 6), 6},
        {"little-endian", exifBlock(true, 0x0112, 3, 8), 8},
        {"another tag only", exifBlock(true, 0x010f, 2, 6), 1},
        {"an XMP packet, not Exif", QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33), 1},
        {"out of range", exifBlock(true, 0x0112, 3, 9), 0},
        {"not a SHORT", exifBlock(false, 0x0112, 4, 6), 0},
        {"cut inside the entry", exifBlock(true, 0x0112, 3, 6).left(20), 0},
        {"no TIFF header", QByteArray("Exif\0\0XX", 8), 0},
    };
    // Each case's label goes into the failure message, so a failing row names itself.
    for (const auto &c : cases)
        EXPECT_EQ(JpegExif::orientation(c.app1), c.orientation) << c.what;
}
