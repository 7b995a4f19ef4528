#pragma once

#include <QByteArray>
#include <QSize>
#include <cstdio>
#include <functional>
#include <memory>

// Re-encodes one JPEG held in memory with libjpeg, row band by row band: each band of decoded
// RGB rows passes through a pixel step and goes straight to the encoder while it is still in the
// cache, so a photo is never held whole unless its EXIF orientation has to be applied. Going
// through QImage instead cost about a third more: its decoder and writer repack every row between
// three and four bytes a pixel.
class JpegTranscoder final
{
public:
    enum class Status {
        Done,
        // Not a colour JPEG this path takes (grey, CMYK, a header libjpeg warns about, a broken
        // colour profile): another decoder may still read it.
        Unsupported,
        // The compressed data is damaged or cut short: nothing was written that may be kept.
        Corrupt,
        WriteFailed,
    };
    struct Header
    {
        QSize stored;        // as the rows lie in the file
        QSize shown;         // once the EXIF orientation is applied
        int orientation = 1; // EXIF orientation, 1 to 8
        QByteArray icc;      // the embedded colour profile, empty when there is none
    };
    // Gets `pixels` packed 3-byte RGB pixels to rewrite in place.
    using PixelStep = std::function<void(uchar *rgb, qsizetype pixels)>;

    // `jpeg` must stay alive and unchanged while the transcoder is in use.
    explicit JpegTranscoder(const QByteArray &jpeg);
    ~JpegTranscoder();
    JpegTranscoder(const JpegTranscoder &) = delete;
    JpegTranscoder &operator=(const JpegTranscoder &) = delete;

    // Whether a JPEG another decoder is to read is whole, for a caller that would otherwise keep
    // a damaged photo for good: decodes every scan at an eighth of the size, which is cheap, and
    // says Corrupt at the first sign of damaged or missing pixel data, Done when there is none.
    // Unsupported when libjpeg cannot read the header, or when the picture would take more than
    // byteLimit bytes to hold (then the other decoder refuses it as well).
    static Status checkWhole(const QByteArray &jpeg, qint64 byteLimit);

    // Reads the markers up to the pixel data. Done when the rest can be transcoded.
    Status readHeader();
    const Header &header() const { return _header; }

    // Decodes every row, passes it through `step`, applies the orientation and writes a baseline
    // JPEG at `quality` (4:2:0 chroma, the source's JFIF density and comments, `icc` as its
    // profile) to `out`. After anything but Done, what reached `out` is to be thrown away.
    Status transcode(std::FILE *out, int quality, const QByteArray &icc, const PixelStep &step);

private:
    struct Codec;
    std::unique_ptr<Codec> _codec;
    Header _header;
};
