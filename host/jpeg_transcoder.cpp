#include "jpeg_transcoder.h"

#include <QtEndian>
#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

// Rows handed from the decoder to the encoder at a time: one band of 4:2:0 blocks.
constexpr int kBandRows = 16;
// The ring between decoder and encoder holds this many bands; the encoder, the faster of the two,
// sleeps until half of them are ready, so the two threads wake each other a few times a photo
// rather than at every band.
constexpr int kRingBands = 8;
constexpr int kWakeRows = kRingBands / 2 * kBandRows;
// What a written file says about its resolution when the source said nothing usable.
constexpr UINT16 kDefaultDotsPerInch = 96;

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// point each entry of the transcoder set. Warnings are counted instead of printed.
struct ErrorManager
{
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    int warnings = 0;
};

[[noreturn]] void jumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void countWarning(j_common_ptr info, int level)
{
    if (level < 0)
        ++reinterpret_cast<ErrorManager *>(info->err)->warnings;
}

void printNothing(j_common_ptr) {}

quint16 read16(const uchar *at, bool little)
{
    return little ? qFromLittleEndian<quint16>(at) : qFromBigEndian<quint16>(at);
}

quint32 read32(const uchar *at, bool little)
{
    return little ? qFromLittleEndian<quint32>(at) : qFromBigEndian<quint32>(at);
}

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

void setUp(ErrorManager &errors)
{
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnError;
    errors.base.emit_message = countWarning;
    errors.base.output_message = printNothing;
}

} // namespace

// The decoder runs on the caller's thread and the encoder on a helper thread of its own, so a
// photo's conversion takes about as long as its decoding rather than decoding plus encoding: a
// download waiting for its conversion waits about half as long. Rows pass between them through a
// ring of bands. Each side has its own error manager, as a fatal error may only jump back within
// the thread that raised it.
struct JpegTranscoder::Codec
{
    explicit Codec(const QByteArray &bytes)
        : jpeg(bytes)
    {
        setUp(errors);
        setUp(encoderErrors);
        decoder.err = &errors.base;
        encoder.err = &encoderErrors.base;
    }
    ~Codec()
    {
        stopEncoder();
        if (encoderMade)
            jpeg_destroy_compress(&encoder);
        if (decoderMade)
            jpeg_destroy_decompress(&decoder);
    }

    // Decoder side: waits until the ring has room for the rows up to `end`, whose slots the rows
    // one ring before them held; false when the encoder gave up.
    bool waitForRoom(qsizetype end)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return encoderEnded || end - encodedRows <= ringRows; });
        return !encoderEnded;
    }
    void publishRows(qsizetype rows)
    {
        {
            const std::lock_guard lock(mutex);
            decodedRows = rows;
        }
        changed.notify_all();
    }
    void endDecoding(bool whole)
    {
        {
            const std::lock_guard lock(mutex);
            decoderEnded = true;
            decodedWhole = whole;
        }
        changed.notify_all();
    }
    // Encoder side: how many rows are ready once more than `rows` are; -1 when decoding ended
    // without them.
    qsizetype waitForRows(qsizetype rows)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return decoderEnded || decodedRows > rows; });
        return decodedRows > rows ? decodedRows : -1;
    }
    void releaseRows(qsizetype rows)
    {
        {
            const std::lock_guard lock(mutex);
            encodedRows = rows;
        }
        changed.notify_all();
    }
    // Whether the decoder read the whole picture without a complaint.
    bool waitForDecoderEnd()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return decoderEnded; });
        return decodedWhole;
    }
    void endEncoding(bool written)
    {
        {
            const std::lock_guard lock(mutex);
            encoderEnded = true;
            encoded = written;
        }
        changed.notify_all();
    }
    // Ends the encoder's thread (a decoder that has not ended counts as failed) and tells whether
    // the encoder wrote the whole picture.
    bool stopEncoder()
    {
        if (!encoderThread.joinable())
            return false;
        endDecodingUnlessEnded();
        encoderThread.join();
        return encoded;
    }
    void endDecodingUnlessEnded()
    {
        {
            const std::lock_guard lock(mutex);
            decoderEnded = true;
        }
        changed.notify_all();
    }

    const QByteArray &jpeg;
    ErrorManager errors;
    ErrorManager encoderErrors;
    jpeg_decompress_struct decoder{};
    jpeg_compress_struct encoder{};
    bool decoderMade = false;
    bool encoderMade = false;
    // What a fatal libjpeg error in the decoder's current step means for the caller.
    Status onError = Status::Unsupported;

    // What the encoder writes, settled before its thread starts.
    std::FILE *out = nullptr;
    int quality = 0;
    const QByteArray *icc = nullptr;
    std::vector<QByteArray> comments;
    UINT8 densityUnit = 1;
    UINT16 xDensity = kDefaultDotsPerInch, yDensity = kDefaultDotsPerInch;
    qsizetype width = 0, height = 0; // as decoded
    bool upright = true;

    // Rows of the decoded picture: a ring of bands, or the whole picture when it has to be turned.
    std::vector<uchar> rows;
    qsizetype ringRows = 0;
    std::vector<uchar> shownRow;

    std::mutex mutex;
    std::condition_variable changed;
    qsizetype decodedRows = 0;
    qsizetype encodedRows = 0;
    bool decoderEnded = false;
    bool decodedWhole = false;
    bool encoderEnded = false;
    bool encoded = false;
    std::thread encoderThread;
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
    jpeg_create_decompress(&c.decoder);
    c.decoderMade = true;
    jpeg_mem_src(&c.decoder, reinterpret_cast<const unsigned char *>(c.jpeg.constData()), c.jpeg.size());
    jpeg_save_markers(&c.decoder, JPEG_APP0 + 1, 0xFFFF); // EXIF, for the orientation
    jpeg_save_markers(&c.decoder, JPEG_APP0 + 2, 0xFFFF); // the colour profile
    jpeg_save_markers(&c.decoder, JPEG_COM, 0xFFFF);
    if (jpeg_read_header(&c.decoder, TRUE) != JPEG_HEADER_OK)
        return Status::Unsupported;
    // Grey, CMYK and YCCK pictures keep the general path, as does anything odd in the header.
    const bool colour = c.decoder.num_components == 3
                        && (c.decoder.jpeg_color_space == JCS_YCbCr || c.decoder.jpeg_color_space == JCS_RGB);
    if (!colour || c.errors.warnings > 0)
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
            _header.orientation =
                exifOrientation(QByteArray::fromRawData(reinterpret_cast<const char *>(marker->data), marker->data_length));
            break;
        }
    }
    _header.stored = QSize(int(c.decoder.image_width), int(c.decoder.image_height));
    _header.shown = _header.orientation >= 5 ? _header.stored.transposed() : _header.stored;
    return Status::Done;
}

JpegTranscoder::Status JpegTranscoder::transcode(std::FILE *out, int quality, const QByteArray &icc, const PixelStep &step)
{
    Codec &c = *_codec;
    if (!c.decoderMade || _header.stored.isEmpty() || c.encoderThread.joinable())
        return Status::Unsupported;
    c.onError = Status::Corrupt;
    if (setjmp(c.errors.jump)) {
        c.stopEncoder();
        return c.onError;
    }
    c.decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c.decoder);
    if (c.decoder.output_components != 3)
        return Status::Unsupported;
    prepareEncoding(out, quality, icc);
    try {
        c.encoderThread = std::thread([this] { encode(); });
    } catch (const std::system_error &) {
        return Status::WriteFailed; // no thread to be had: the photo stays as it is
    }

    // Decoded rows go through the pixel step at once, while they are still in the cache, and are
    // handed to the encoder band by band.
    const qsizetype rowBytes = 3 * c.width;
    JSAMPROW rows[kBandRows];
    while (c.decoder.output_scanline < c.decoder.output_height) {
        const qsizetype bandEnd = std::min<qsizetype>(c.decoder.output_scanline + kBandRows, c.height);
        if (!c.waitForRoom(bandEnd))
            break;
        while (qsizetype(c.decoder.output_scanline) < bandEnd) {
            const qsizetype first = c.decoder.output_scanline;
            const qsizetype wanted = bandEnd - first;
            for (qsizetype i = 0; i < wanted; ++i)
                rows[i] = c.rows.data() + ((first + i) % c.ringRows) * rowBytes;
            const JDIMENSION got = jpeg_read_scanlines(&c.decoder, rows, JDIMENSION(wanted));
            if (got == 0 || c.errors.warnings > 0) {
                c.stopEncoder();
                return Status::Corrupt;
            }
            step(rows[0], qsizetype(got) * c.width);
        }
        c.publishRows(bandEnd);
    }
    if (c.decoder.output_scanline < c.decoder.output_height) {
        c.stopEncoder();
        return Status::WriteFailed;
    }
    jpeg_finish_decompress(&c.decoder);
    c.endDecoding(c.errors.warnings == 0);
    const bool written = c.stopEncoder();
    if (c.errors.warnings > 0)
        return Status::Corrupt;
    return written ? Status::Done : Status::WriteFailed;
}

void JpegTranscoder::prepareEncoding(std::FILE *out, int quality, const QByteArray &icc)
{
    Codec &c = *_codec;
    c.out = out;
    c.quality = quality;
    c.icc = &icc;
    // Markers the decoder saved are copied now: it may save more while the encoder runs.
    c.comments.clear();
    for (jpeg_saved_marker_ptr marker = c.decoder.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_COM)
            c.comments.emplace_back(reinterpret_cast<const char *>(marker->data), qsizetype(marker->data_length));
    }
    const bool turned = _header.orientation >= 5;
    if (c.decoder.density_unit == 1 || c.decoder.density_unit == 2) {
        c.densityUnit = c.decoder.density_unit;
        c.xDensity = turned ? c.decoder.Y_density : c.decoder.X_density;
        c.yDensity = turned ? c.decoder.X_density : c.decoder.Y_density;
    }
    c.width = c.decoder.output_width;
    c.height = c.decoder.output_height;
    c.upright = _header.orientation < 2 || _header.orientation > 8;
    // A picture to be turned is held whole; an upright one passes through the ring.
    c.ringRows = c.upright ? std::min<qsizetype>(kRingBands * kBandRows, c.height) : c.height;
    c.rows.resize(size_t(c.ringRows * 3 * c.width));
    c.decodedRows = c.encodedRows = 0;
    c.decoderEnded = c.decodedWhole = c.encoderEnded = c.encoded = false;
}

// The encoder's thread.
void JpegTranscoder::encode()
{
    Codec &c = *_codec;
    if (setjmp(c.encoderErrors.jump)) {
        c.endEncoding(false);
        return;
    }
    jpeg_create_compress(&c.encoder);
    c.encoderMade = true;
    jpeg_stdio_dest(&c.encoder, c.out);
    c.encoder.image_width = JDIMENSION(_header.shown.width());
    c.encoder.image_height = JDIMENSION(_header.shown.height());
    c.encoder.input_components = 3;
    c.encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.encoder);
    jpeg_set_quality(&c.encoder, c.quality, TRUE);
    c.encoder.density_unit = c.densityUnit;
    c.encoder.X_density = c.xDensity;
    c.encoder.Y_density = c.yDensity;
    jpeg_start_compress(&c.encoder, TRUE);
    for (const QByteArray &comment : c.comments)
        jpeg_write_marker(&c.encoder, JPEG_COM, reinterpret_cast<const JOCTET *>(comment.constData()), unsigned(comment.size()));
    if (!c.icc->isEmpty())
        jpeg_write_icc_profile(&c.encoder, reinterpret_cast<const JOCTET *>(c.icc->constData()), unsigned(c.icc->size()));

    const qsizetype rowBytes = 3 * c.width;
    JSAMPROW rows[kBandRows];
    if (c.upright) {
        for (qsizetype done = 0; done < c.height;) {
            const qsizetype ready = c.waitForRows(std::min<qsizetype>(done + kWakeRows, c.height) - 1);
            if (ready < 0) {
                c.endEncoding(false);
                return;
            }
            while (done < ready) {
                const qsizetype count = std::min({qsizetype(kBandRows), ready - done, c.ringRows - done % c.ringRows});
                for (qsizetype i = 0; i < count; ++i)
                    rows[i] = c.rows.data() + ((done + i) % c.ringRows) * rowBytes;
                jpeg_write_scanlines(&c.encoder, rows, JDIMENSION(count));
                done += count;
                c.releaseRows(done);
            }
        }
    } else {
        if (c.height > 0 && c.waitForRows(c.height - 1) < 0) {
            c.endEncoding(false);
            return;
        }
        // The shown rows are gathered from the stored picture one at a time.
        const Walk walk = walkFor(_header.orientation, c.width, c.height);
        const qsizetype shownWidth = _header.shown.width();
        c.shownRow.resize(size_t(3 * shownWidth));
        rows[0] = c.shownRow.data();
        for (qsizetype y = 0; y < _header.shown.height(); ++y) {
            qsizetype at = walk.first + y * walk.acrossRows;
            uchar *target = c.shownRow.data();
            for (qsizetype x = 0; x < shownWidth; ++x, at += walk.alongRow, target += 3)
                std::memcpy(target, c.rows.data() + 3 * at, 3);
            jpeg_write_scanlines(&c.encoder, rows, 1);
        }
    }
    // The file is completed only for a picture the decoder read whole and clean.
    if (!c.waitForDecoderEnd()) {
        c.endEncoding(false);
        return;
    }
    jpeg_finish_compress(&c.encoder);
    c.endEncoding(true);
}

int JpegTranscoder::exifOrientation(const QByteArray &app1)
{
    static const QByteArray exifTag("Exif\0\0", 6);
    if (!app1.startsWith(exifTag))
        return 1;
    const auto *tiff = reinterpret_cast<const uchar *>(app1.constData()) + exifTag.size();
    const qsizetype size = app1.size() - exifTag.size();
    if (size < 8)
        return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    if (read16(tiff + 2, little) != 42)
        return 1;
    const qsizetype directory = read32(tiff + 4, little);
    if (directory < 8 || directory + 2 > size)
        return 1;
    const int entries = read16(tiff + directory, little);
    for (int i = 0; i < entries; ++i) {
        const qsizetype entry = directory + 2 + 12 * qsizetype(i);
        if (entry + 12 > size)
            return 1;
        if (read16(tiff + entry, little) != 0x0112)
            continue;
        // A SHORT value sits in the first two bytes of the entry's value field.
        const int value = read16(tiff + entry + 8, little);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}
