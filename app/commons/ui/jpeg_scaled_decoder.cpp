#include "commons/ui/jpeg_scaled_decoder.h"

#include "commons/ui/image_loader.h"
#include "commons/ui/jpeg_error_trap.h"
#include "commons/ui/jpeg_exif.h"

#include <QColorSpace>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// Format_RGB32 in memory, with the unused byte set to 0xff as that format wants.
constexpr J_COLOR_SPACE kPixelLayout = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;

constexpr int kRowsPerRead = 16;

// The library's smallest quick scale whose picture still covers target, so the smooth pass after
// it has at most half the way to go.
void chooseScale(jpeg_decompress_struct &info, QSize target)
{
    info.scale_num = JpegScaledDecoder::eighthsFor(QSize(int(info.image_width), int(info.image_height)), target);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
}

// Everything that owns memory lives here, made before the library can jump back, so a jump
// leaves nothing behind.
struct Decoding
{
    jpeg_decompress_struct info{};
    JpegErrorTrap errors;
    QImage image;
    QByteArray profile;
    // Safe on a struct the library never set up (it starts zeroed): nothing is freed then.
    ~Decoding() { jpeg_destroy_decompress(&info); }
};

// Fills decoding.image with the picture scaled for target; false when it is not one this
// decoder takes. The library jumps back to the caller's setjmp on an error.
bool readInto(Decoding &d, QByteArrayView bytes, QSize box, qint64 limitBytes)
{
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xffff);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    const bool colour = d.info.num_components == 3
                        && (d.info.jpeg_color_space == JCS_YCbCr || d.info.jpeg_color_space == JCS_RGB);
    if (!colour || d.info.data_precision != 8)
        return false;
    for (jpeg_saved_marker_ptr marker = d.info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1
            && JpegExif::orientation(QByteArrayView(reinterpret_cast<const char *>(marker->data), marker->data_length)) != 1)
            return false;
    }
    const QSize size(int(d.info.image_width), int(d.info.image_height));
    const QSize target = ImageLoader::fittedSize(size, box);
    if (target.isEmpty())
        return false;
    chooseScale(d.info, target);
    if (qint64(d.info.output_width) * d.info.output_height * 4 > limitBytes)
        return false;
    d.info.out_color_space = kPixelLayout;
    d.info.dct_method = JDCT_ISLOW;
    d.info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&d.info);
    d.image = QImage(int(d.info.output_width), int(d.info.output_height), QImage::Format_RGB32);
    if (d.image.isNull() || d.info.output_components != 4)
        return false;
    JSAMPROW rows[kRowsPerRead];
    while (d.info.output_scanline < d.info.output_height) {
        const int first = int(d.info.output_scanline);
        const int count = std::min(kRowsPerRead, int(d.info.output_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = d.image.scanLine(first + i);
        jpeg_read_scanlines(&d.info, rows, JDIMENSION(count));
    }
    JOCTET *profile = nullptr;
    unsigned int profileLength = 0;
    if (jpeg_read_icc_profile(&d.info, &profile, &profileLength)) {
        d.profile = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileLength));
        std::free(profile);
    }
    jpeg_finish_decompress(&d.info);
    if (d.errors.warnings > 0)
        return false;
    if (d.image.size() != target)
        d.image = d.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return true;
}

} // namespace

std::optional<QImage> JpegScaledDecoder::decode(QByteArrayView bytes, QSize box, qint64 limitBytes)
{
    if (bytes.size() < 4 || !bytes.startsWith(QByteArrayView("\xff\xd8\xff", 3)) || box.isEmpty())
        return std::nullopt;
    Decoding d;
    d.info.err = d.errors.install();
    if (setjmp(d.errors.jump))
        return std::nullopt;
    jpeg_create_decompress(&d.info);
    if (!readInto(d, bytes, box, limitBytes))
        return std::nullopt;
    if (!d.profile.isEmpty())
        d.image.setColorSpace(QColorSpace::fromIccProfile(d.profile));
    return std::move(d.image);
}

int JpegScaledDecoder::eighthsFor(QSize stored, QSize target)
{
    // As the library rounds a scaled side: up.
    const auto scaled = [](int side, int eighths) { return (qint64(side) * eighths + 7) / 8; };
    // Only the scales the library has fast inverse transforms for. At three, five, six or seven
    // eighths it runs plain ones, on the colour planes of a usual photo at one and a half times
    // the size or more, and takes longer than a whole decode: a 2250 px photo for a 1620 px
    // screen decoded at six eighths took 13 ms against 8 ms whole.
    for (const int eighths : {1, 2, 4}) {
        if (scaled(stored.width(), eighths) >= target.width() && scaled(stored.height(), eighths) >= target.height())
            return eighths;
    }
    return 8;
}
