#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <optional>

// Decodes a colour JPEG straight to the size a thumbnail needs: the library shrinks it by a
// power of two while decoding (never below the size asked), writes the pixels in the image's own
// layout, and one smooth pass scales the rest of the way. Faster than the image reader, which
// shrinks by other fractions without vector code and repacks every row.
// Only the common case is taken: a complete 8-bit colour picture stored upright. Anything else
// (grey or CMYK pictures, an orientation tag, a damaged file, any warning of the library) gives
// nothing, and the caller reads the file the usual way, with its messages.
class JpegScaledDecoder final
{
public:
    // The picture of bytes fitted into box (never enlarged), or nothing; the picture is refused
    // the same way when its decode would take more than limitBytes.
    static std::optional<QImage> decode(QByteArrayView bytes, QSize box, qint64 limitBytes);

private:
    JpegScaledDecoder() = delete;
};
