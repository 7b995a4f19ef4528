#pragma once

#include <QByteArrayView>

// What the JPEG readers of the program take from an Exif block (an APP1 segment's payload).
class JpegExif final
{
public:
    JpegExif() = delete;

    // The orientation tag's value, 1 to 8; 1 when the payload is no Exif block or holds no
    // orientation; 0 when the block is damaged or the value is not one of the eight.
    static int orientation(QByteArrayView app1);
};
