#include "commons/ui/jpeg_exif.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// An Exif block holding one directory entry: tag of the given type and value.
QByteArray exifBlock(bool little, quint16 tag, quint16 type, quint16 value)
{
    QByteArray tiff = little ? QByteArray("II\x2a\x00\x08\x00\x00\x00", 8) : QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);
    const auto put16 = [&](quint16 v) {
        tiff += little ? char(v & 0xff) : char(v >> 8);
        tiff += little ? char(v >> 8) : char(v & 0xff);
    };
    put16(1); // one entry
    put16(tag);
    put16(type);
    tiff += little ? QByteArray("\x01\x00\x00\x00", 4) : QByteArray("\x00\x00\x00\x01", 4);
    put16(value);
    put16(0);
    return QByteArray("Exif\0\0", 6) + tiff;
}

} // namespace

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
    for (const auto &c : cases)
        EXPECT_EQ(JpegExif::orientation(c.app1), c.orientation) << c.what;
}
