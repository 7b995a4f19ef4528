#include "srgb_pixel_transform.h"

#include <QColor>
#include <QColorTransform>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

// A handful of profiles cover every photo of a catalogue; the cache never grows past this.
constexpr size_t kCachedProfiles = 16;
// Qt's own 8-bit conversion rounds through its own tables; the two may differ by this much.
constexpr int kTolerance = 2;
// How far outside 0..1 (in linear light) a sum may reach before the table would grow too big.
constexpr int kMaxSpan = 4;

double srgbEncode(double linear)
{
    if (linear <= 0.0031308)
        return 12.92 * linear;
    return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Linear sRGB as a colour space: the target of the matrix part, with no curve.
const QColorSpace &linearSrgb()
{
    static const QColorSpace space(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Linear);
    return space;
}

} // namespace

std::shared_ptr<const SrgbPixelTransform> SrgbPixelTransform::forColorSpace(const QColorSpace &source)
{
    if (!source.isValid())
        return nullptr;
    const QByteArray key = source.iccProfile();
    if (key.isEmpty())
        return nullptr;
    static QMutex mutex;
    static std::map<QByteArray, std::shared_ptr<const SrgbPixelTransform>> cache;
    {
        const QMutexLocker lock(&mutex);
        if (const auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    // Built outside the lock: two workers meeting a new profile at once both build, one keeps it.
    std::shared_ptr<const SrgbPixelTransform> transform = build(source);
    const QMutexLocker lock(&mutex);
    if (cache.size() >= kCachedProfiles)
        cache.clear();
    cache.emplace(key, transform);
    return transform;
}

std::shared_ptr<const SrgbPixelTransform> SrgbPixelTransform::build(const QColorSpace &source)
{
    if (!source.isValid())
        return nullptr;
    // Into linear sRGB, Qt's colour maps keep values outside 0..1, so each input channel's share
    // of each output channel can be read off one channel at a time.
    const QColorTransform toLinear = source.transformationToColorSpace(linearSrgb());
    std::shared_ptr<SrgbPixelTransform> transform(new SrgbPixelTransform);
    const QColor black = toLinear.map(QColor::fromRgbF(0, 0, 0));
    const double blackLevel[3] = {black.redF(), black.greenF(), black.blueF()};
    double share[3][3][256]; // [out][in][v], linear light
    for (int v = 0; v < 256; ++v) {
        const float level = float(v) / 255.0f;
        const QColor channels[3] = {toLinear.map(QColor::fromRgbF(level, 0, 0)), toLinear.map(QColor::fromRgbF(0, level, 0)),
                                    toLinear.map(QColor::fromRgbF(0, 0, level))};
        for (int in = 0; in < 3; ++in) {
            const double linear[3] = {channels[in].redF(), channels[in].greenF(), channels[in].blueF()};
            for (int out = 0; out < 3; ++out)
                share[out][in][v] = linear[out] - blackLevel[out] + (in == 0 ? blackLevel[out] : 0.0);
        }
    }
    // Each input's share of each output, in fixed point, raised by its lowest value so that every
    // field of a packed sum stays non-negative; the raises of one output add up to its base.
    qint64 fixed[3][3][256];
    qint64 low[3][3];
    qint64 base[3] = {0, 0, 0};
    qint64 lowest = 0, highest = kLinearOne;
    for (int out = 0; out < 3; ++out) {
        qint64 high = 0;
        for (int in = 0; in < 3; ++in) {
            qint64 inLow = std::numeric_limits<qint64>::max(), inHigh = std::numeric_limits<qint64>::min();
            for (int v = 0; v < 256; ++v) {
                fixed[out][in][v] = std::llround(share[out][in][v] * kLinearOne);
                inLow = std::min(inLow, fixed[out][in][v]);
                inHigh = std::max(inHigh, fixed[out][in][v]);
            }
            low[out][in] = inLow;
            base[out] += inLow;
            high += inHigh;
        }
        // The lowest and highest sum any pixel can reach decide the span of the sRGB table.
        lowest = std::min(lowest, base[out]);
        highest = std::max(highest, high);
    }
    // A profile that reaches far outside sRGB would need a huge table; Qt's conversion takes it.
    // Within this span no field can outgrow its bits.
    if (lowest < -kMaxSpan * kLinearOne || highest > kMaxSpan * kLinearOne)
        return nullptr;
    static_assert(3 * 2 * kMaxSpan * kLinearOne < (1 << kFieldBits), "a field must hold every sum");
    for (int in = 0; in < 3; ++in) {
        for (int v = 0; v < 256; ++v) {
            quint64 packed = 0;
            for (int out = 0; out < 3; ++out)
                packed |= quint64(fixed[out][in][v] - low[out][in]) << (out * kFieldBits);
            transform->_packed[in][v] = packed;
        }
    }
    for (int out = 0; out < 3; ++out)
        transform->_encodeAt[out] = qint32(base[out] - lowest);
    transform->_encode.resize(size_t(highest - lowest + 1));
    for (qint64 k = lowest; k <= highest; ++k)
        transform->_encode[size_t(k - lowest)] =
            quint8(std::lround(255.0 * srgbEncode(std::clamp(double(k) / kLinearOne, 0.0, 1.0))));
    // A profile whose channels do not add up this way (one Qt reads through lookup tables) keeps
    // Qt's own conversion.
    if (!transform->matchesQt(source))
        return nullptr;
    return transform;
}

Q_ALWAYS_INLINE QRgb SrgbPixelTransform::map(QRgb pixel) const
{
    const quint64 sum = _packed[0][qRed(pixel)] + _packed[1][qGreen(pixel)] + _packed[2][qBlue(pixel)];
    const quint8 *encode = _encode.data();
    return qRgba(encode[_encodeAt[0] + (sum & kFieldMask)], encode[_encodeAt[1] + ((sum >> kFieldBits) & kFieldMask)],
                 encode[_encodeAt[2] + (sum >> (2 * kFieldBits))], qAlpha(pixel));
}

bool SrgbPixelTransform::matchesQt(const QColorSpace &source) const
{
    const QColorTransform reference = source.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
    QRandomGenerator random(0x5eed);
    for (int i = 0; i < 512; ++i) {
        // The corners and edges of the cube first, where clipping happens, then random colours.
        const QRgb pixel = i < 27 ? qRgb((i % 3) * 255 / 2, (i / 3 % 3) * 255 / 2, (i / 9) * 255 / 2)
                                  : QRgb(random.generate()) | 0xff000000u;
        const QRgb mine = map(pixel);
        const QRgb theirs = reference.map(pixel);
        if (std::abs(qRed(mine) - qRed(theirs)) > kTolerance || std::abs(qGreen(mine) - qGreen(theirs)) > kTolerance
            || std::abs(qBlue(mine) - qBlue(theirs)) > kTolerance)
            return false;
    }
    return true;
}

bool SrgbPixelTransform::apply(QImage &image) const
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return false;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = map(line[x]);
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return true;
}

void SrgbPixelTransform::applyRgb(uchar *rgb, qsizetype pixels) const
{
    const quint64 *red = _packed[0].data(), *green = _packed[1].data(), *blue = _packed[2].data();
    const quint8 *encodeRed = _encode.data() + _encodeAt[0];
    const quint8 *encodeGreen = _encode.data() + _encodeAt[1];
    const quint8 *encodeBlue = _encode.data() + _encodeAt[2];
    for (uchar *end = rgb + 3 * pixels; rgb != end; rgb += 3) {
        const quint64 sum = red[rgb[0]] + green[rgb[1]] + blue[rgb[2]];
        rgb[0] = encodeRed[sum & kFieldMask];
        rgb[1] = encodeGreen[(sum >> kFieldBits) & kFieldMask];
        rgb[2] = encodeBlue[sum >> (2 * kFieldBits)];
    }
}
