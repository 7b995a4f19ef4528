/*
 * Builds small JPEG byte strings for tests by inserting hand-made segments, in particular an Exif
 * block holding one tag, directly after the start-of-image marker.
 */
#include "support/jpeg_fixtures.h"

namespace JpegFixtures {

QByteArray exifBlock(bool littleEndian, quint16 tag, quint16 type, quint16 value)
{
    // A byte-order mark, the TIFF magic 42 and an offset of 8 to the first directory, which begins
    // straight after this header.
    QByteArray tiff = littleEndian ? QByteArray("II\x2a\x00\x08\x00\x00\x00", 8) : QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);
    const auto put16 = [&](quint16 v) {
        tiff += littleEndian ? char(v & 0xff) : char(v >> 8);
        tiff += littleEndian ? char(v >> 8) : char(v & 0xff);
    };
    put16(1); // one entry
    put16(tag);
    put16(type);
    // The entry's count of one value, in the chosen byte order.
    tiff += littleEndian ? QByteArray("\x01\x00\x00\x00", 4) : QByteArray("\x00\x00\x00\x01", 4);
    put16(value);
    put16(0);
    tiff += QByteArray(4, '\0'); // no next directory
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray withSegment(const QByteArray &jpeg, uchar marker, const QByteArray &body)
{
    // The length field counts its own two bytes plus the body: a 30-byte body gives 32, written
    // high byte first.
    const int length = int(body.size()) + 2;
    QByteArray segment("\xff", 1);
    segment += char(marker);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    // The first two bytes are the start-of-image marker.
    return jpeg.left(2) + segment + body + jpeg.mid(2);
}

QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    return withSegment(jpeg, 0xE1, exifBlock(false, 0x0112, 3, orientation));
}

} // namespace JpegFixtures
