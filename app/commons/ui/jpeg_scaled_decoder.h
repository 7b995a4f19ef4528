#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <optional>

// Decodes a colour JPEG straight to the size it is shown at: the library shrinks it while
// decoding (to the smallest of its quick scales, an eighth, a quarter or a half, not below the
// size asked, else not at all), writes the pixels in the image's own layout, and one smooth pass
// scales the rest of the way. Faster than the image reader, which shrinks at the slow scales in
// between and repacks every row.
// Only the common case is taken: a complete 8-bit colour picture stored upright. Anything else
// (grey or CMYK pictures, an orientation tag, a damaged file, any warning of the library) gives
// nothing, and the caller reads the file the usual way, with its messages.
class JpegScaledDecoder final
{
public:
    // The picture of bytes fitted into box (never enlarged), or nothing; the picture is refused
    // the same way when its decode would take more than limitBytes.
    static std::optional<QImage> decode(QByteArrayView bytes, QSize box, qint64 limitBytes);
    // The eighths (1, 2, 4 or 8) a picture of stored is decoded at to give at least target.
    static int eighthsFor(QSize stored, QSize target);

private:
    JpegScaledDecoder() = delete;
};
