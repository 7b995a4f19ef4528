/*
 * Checks that JpegTranscoder::exifOrientation reads the orientation tag from an EXIF body built by
 * exifBody, in either TIFF byte order, and returns 1 for an out-of-range value, an absent tag, a
 * truncated entry or a body that is not EXIF.
 */
#include "jpeg_transcoder.h"

#include <gtest/gtest.h>

namespace {

// An EXIF body holding one directory entry: the given tag as a SHORT of the given value.
QByteArray exifBody(bool littleEndian, quint16 tag, quint16 value)
{
    // Writes a 16-bit value in the body's byte order: low byte first under "II", high byte first
    // under "MM".
    const auto put16 = [littleEndian](QByteArray &bytes, quint16 v) {
        bytes.append(char(littleEndian ? v & 0xff : v >> 8));
        bytes.append(char(littleEndian ? v >> 8 : v & 0xff));
    };
    QByteArray body("Exif\0\0", 6);
    body += littleEndian ? "II" : "MM";
    put16(body, 42);
    // The first directory starts 8 bytes into the TIFF header, right after the byte-order mark, 42
    // and this offset.
    body += littleEndian ? QByteArray::fromHex("08000000") : QByteArray::fromHex("00000008");
    put16(body, 1); // entries
    put16(body, tag);
    put16(body, 3); // SHORT
    body += littleEndian ? QByteArray::fromHex("01000000") : QByteArray::fromHex("00000001");
    put16(body, value);
    // A SHORT fills only the first two of the entry's four value bytes.
    body += QByteArray(2, '\0');
    body += QByteArray(4, '\0'); // no next directory
    return body;
}

} // namespace

TEST(JpegTranscoder, ReadsTheExifOrientationInEitherByteOrder)
{
    // Cutting at 20 bytes (6 Exif + 8 header + 2 count + 2 tag + 2 type) keeps the tag and type
    // but drops the count and value.
    const struct
    {
        const char *name;
        QByteArray body;
        int orientation;
    } cases[] = {
        {"big-endian", exifBody(false, 0x0112, 6), 6},
        {"little-endian", exifBody(true, 0x0112, 8), 8},
        {"out of range", exifBody(false, 0x0112, 9), 1},
        {"another tag only", exifBody(true, 0x010F, 6), 1},
        {"cut inside the entry", exifBody(false, 0x0112, 6).left(20), 1},
        {"an XMP packet", QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JpegTranscoder::exifOrientation(c.body), c.orientation) << c.name;
}
