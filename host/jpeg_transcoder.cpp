#include "jpeg_transcoder.h"

#include "commons/ui/jpeg_error_trap.h"
#include "commons/ui/jpeg_exif.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Rows handed from the decoder to the encoder at a time: one band of 4:2:0 blocks.
constexpr int kBandRows = 16;
// What a written file says about its resolution when the source said nothing usable.
constexpr UINT16 kDefaultDotsPerInch = 96;

// Where the shown picture's pixel (x, y) lies in the stored rows of width w and height h, as
// first + x * alongRow + y * acrossRows (in pixels), for each EXIF orientation.
struct Walk
{
    qsizetype first, alongRow, acrossRows;
};
Walk walkFor(int orientation, qsizetype w, qsizetype h)
{
    switch (orientation) {
    case 2: return {w - 1, -1, w};                 // mirrored left to right
    case 3: return {(h - 1) * w + w - 1, -1, -w};  // turned half round
    case 4: return {(h - 1) * w, 1, -w};           // mirrored top to bottom
    case 5: return {0, w, 1};                      // mirrored along the main diagonal
    case 6: return {(h - 1) * w, -w, 1};           // shown turned a quarter clockwise
    case 7: return {(h - 1) * w + w - 1, -w, -1};  // mirrored along the other diagonal
    case 8: return {w - 1, w, -1};                 // shown turned a quarter anticlockwise
    default: return {0, 1, w};
    }
}

} // namespace

struct JpegTranscoder::Codec
{
    explicit Codec(const QByteArray &bytes)
        : jpeg(bytes)
    {
        decoder.err = errors.install();
        encoder.err = &errors.base;
    }
    ~Codec()
    {
        if (encoderMade)
            jpeg_destroy_compress(&encoder);
        if (decoderMade)
            jpeg_destroy_decompress(&decoder);
    }

    // Called after the caller's setjmp: libjpeg's fatal errors jump back to it.
    void startDecoder()
    {
        jpeg_create_decompress(&decoder);
        decoderMade = true;
        jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    }

    const QByteArray &jpeg;
    JpegErrorTrap errors;
    jpeg_decompress_struct decoder{};
    jpeg_compress_struct encoder{};
    bool decoderMade = false;
    bool encoderMade = false;
    // What a fatal libjpeg error in the current step means for the caller.
    Status onError = Status::Unsupported;
    std::vector<uchar> band;
    std::vector<uchar> whole; // only for a picture that has to be turned
};

JpegTranscoder::JpegTranscoder(const QByteArray &jpeg)
    : _codec(std::make_unique<Codec>(jpeg))
{
}

JpegTranscoder::~JpegTranscoder() = default;

// No object with a destructor may be alive across a libjpeg call in the functions below: a fatal
// error jumps back to their setjmp and skips every destructor on the way.
JpegTranscoder::Status JpegTranscoder::readHeader()
{
    Codec &c = *_codec;
    c.onError = Status::Unsupported;
    if (setjmp(c.errors.jump))
        return c.onError;
    c.startDecoder();
    jpeg_save_markers(&c.decoder, JPEG_APP0 + 1, 0xFFFF); // EXIF, for the orientation
    jpeg_save_markers(&c.decoder, JPEG_APP0 + 2, 0xFFFF); // the colour profile
    jpeg_save_markers(&c.decoder, JPEG_COM, 0xFFFF);
    if (jpeg_read_header(&c.decoder, TRUE) != JPEG_HEADER_OK)
        return Status::Unsupported;
    // Grey, CMYK and YCCK pictures keep the general path, as do 12-bit samples and anything odd
    // in the header.
    const bool colour = c.decoder.num_components == 3
                        && (c.decoder.jpeg_color_space == JCS_YCbCr || c.decoder.jpeg_color_space == JCS_RGB);
    if (!colour || c.decoder.data_precision != 8 || c.errors.warnings > 0)
        return Status::Unsupported;

    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&c.decoder, &icc, &iccLength)) {
        _header.icc = QByteArray(reinterpret_cast<const char *>(icc), qsizetype(iccLength));
        std::free(icc);
    }
    // A profile whose pieces do not fit together is left to the general path to judge.
    if (c.errors.warnings > 0)
        return Status::Unsupported;
    for (jpeg_saved_marker_ptr marker = c.decoder.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            // A damaged tag is read as upright, as the image reader does.
            _header.orientation = std::max(
                1, JpegExif::orientation(QByteArrayView(reinterpret_cast<const char *>(marker->data), marker->data_length)));
            break;
        }
    }
    _header.stored = QSize(int(c.decoder.image_width), int(c.decoder.image_height));
    _header.shown = _header.orientation >= 5 ? _header.stored.transposed() : _header.stored;
    return Status::Done;
}

JpegTranscoder::Status JpegTranscoder::checkWhole(const QByteArray &jpeg, qint64 byteLimit)
{
    const auto codec = std::make_unique<Codec>(jpeg);
    Codec &c = *codec;
    c.onError = Status::Unsupported;
    if (setjmp(c.errors.jump))
        return c.onError;
    c.startDecoder();
    if (jpeg_read_header(&c.decoder, TRUE) != JPEG_HEADER_OK)
        return Status::Unsupported;
    const qint64 bytesPerPixel = c.decoder.num_components == 1 ? 1 : 4;
    if (byteLimit > 0 && qint64(c.decoder.image_width) * c.decoder.image_height * bytesPerPixel > byteLimit)
        return Status::Unsupported;
    // Warnings about the header (an odd JFIF version, a stray profile piece) leave the pixels
    // whole; every later one means damaged or missing pixel data.
    const int headerWarnings = c.errors.warnings;
    c.onError = Status::Corrupt;
    c.decoder.scale_num = 1;
    c.decoder.scale_denom = 8;
    c.decoder.dct_method = JDCT_IFAST;
    c.decoder.do_fancy_upsampling = FALSE;
    c.decoder.do_block_smoothing = FALSE;
    jpeg_start_decompress(&c.decoder);
    if (c.errors.warnings > headerWarnings)
        return Status::Corrupt;
    c.band.resize(size_t(c.decoder.output_width) * size_t(c.decoder.output_components));
    JSAMPROW row = c.band.data();
    while (c.decoder.output_scanline < c.decoder.output_height) {
        if (jpeg_read_scanlines(&c.decoder, &row, 1) != 1 || c.errors.warnings > headerWarnings)
            return Status::Corrupt;
    }
    jpeg_finish_decompress(&c.decoder);
    return c.errors.warnings > headerWarnings ? Status::Corrupt : Status::Done;
}

JpegTranscoder::Status JpegTranscoder::transcode(std::FILE *out, int quality, const QByteArray &icc, const PixelStep &step)
{
    Codec &c = *_codec;
    if (!c.decoderMade || _header.stored.isEmpty())
        return Status::Unsupported;
    c.onError = Status::Corrupt;
    if (setjmp(c.errors.jump))
        return c.onError;
    c.decoder.out_color_space = JCS_RGB; // always three components a pixel
    jpeg_start_decompress(&c.decoder);

    c.onError = Status::WriteFailed;
    jpeg_create_compress(&c.encoder);
    c.encoderMade = true;
    jpeg_stdio_dest(&c.encoder, out);
    c.encoder.image_width = JDIMENSION(_header.shown.width());
    c.encoder.image_height = JDIMENSION(_header.shown.height());
    c.encoder.input_components = 3;
    c.encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.encoder);
    jpeg_set_quality(&c.encoder, quality, TRUE);
    const bool densityKnown = c.decoder.density_unit == 1 || c.decoder.density_unit == 2;
    const bool turned = _header.orientation >= 5;
    c.encoder.density_unit = densityKnown ? c.decoder.density_unit : 1;
    c.encoder.X_density = densityKnown ? (turned ? c.decoder.Y_density : c.decoder.X_density) : kDefaultDotsPerInch;
    c.encoder.Y_density = densityKnown ? (turned ? c.decoder.X_density : c.decoder.Y_density) : kDefaultDotsPerInch;
    jpeg_start_compress(&c.encoder, TRUE);
    for (jpeg_saved_marker_ptr marker = c.decoder.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_COM)
            jpeg_write_marker(&c.encoder, JPEG_COM, marker->data, marker->data_length);
    }
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&c.encoder, reinterpret_cast<const JOCTET *>(icc.constData()), unsigned(icc.size()));

    const qsizetype width = c.decoder.output_width;
    const qsizetype height = c.decoder.output_height;
    const qsizetype rowBytes = 3 * width;
    JSAMPROW rows[kBandRows];
    const bool upright = _header.orientation < 2 || _header.orientation > 8;
    uchar *decoded = nullptr;
    if (upright) {
        c.band.resize(size_t(kBandRows * rowBytes));
        decoded = c.band.data();
    } else {
        c.whole.resize(size_t(height * rowBytes));
        decoded = c.whole.data();
    }

    // Decoded rows go through the pixel step at once, while they are still in the cache; an
    // upright picture's band then goes straight to the encoder.
    while (c.decoder.output_scanline < c.decoder.output_height) {
        const qsizetype top = upright ? 0 : qsizetype(c.decoder.output_scanline);
        qsizetype filled = 0;
        while (filled < kBandRows && c.decoder.output_scanline < c.decoder.output_height) {
            const qsizetype wanted =
                std::min<qsizetype>(kBandRows - filled, height - qsizetype(c.decoder.output_scanline));
            for (qsizetype i = 0; i < wanted; ++i)
                rows[i] = decoded + (top + filled + i) * rowBytes;
            c.onError = Status::Corrupt;
            const JDIMENSION got = jpeg_read_scanlines(&c.decoder, rows, JDIMENSION(wanted));
            if (got == 0 || c.errors.warnings > 0)
                return Status::Corrupt;
            step(decoded + (top + filled) * rowBytes, qsizetype(got) * width);
            filled += got;
        }
        if (upright) {
            for (int i = 0; i < filled; ++i)
                rows[i] = decoded + i * rowBytes;
            c.onError = Status::WriteFailed;
            jpeg_write_scanlines(&c.encoder, rows, JDIMENSION(filled));
        }
    }
    c.onError = Status::Corrupt;
    jpeg_finish_decompress(&c.decoder);
    if (c.errors.warnings > 0)
        return Status::Corrupt;

    if (!upright) {
        // The shown rows are gathered from the stored picture one at a time.
        const Walk walk = walkFor(_header.orientation, width, height);
        const qsizetype shownWidth = _header.shown.width();
        c.band.resize(size_t(3 * shownWidth));
        rows[0] = c.band.data();
        c.onError = Status::WriteFailed;
        for (qsizetype y = 0; y < _header.shown.height(); ++y) {
            qsizetype at = walk.first + y * walk.acrossRows;
            uchar *target = c.band.data();
            for (qsizetype x = 0; x < shownWidth; ++x, at += walk.alongRow, target += 3)
                std::memcpy(target, decoded + 3 * at, 3);
            jpeg_write_scanlines(&c.encoder, rows, 1);
        }
    }
    c.onError = Status::WriteFailed;
    jpeg_finish_compress(&c.encoder);
    return Status::Done;
}
