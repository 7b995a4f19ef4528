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
    // The lowest and highest sum any pixel can reach decide the span of the sRGB table.
    qint64 lowest = 0, highest = kLinearOne;
    for (int out = 0; out < 3; ++out) {
        qint64 low = 0, high = 0;
        for (int in = 0; in < 3; ++in) {
            qint64 inLow = std::numeric_limits<qint64>::max(), inHigh = std::numeric_limits<qint64>::min();
            for (int v = 0; v < 256; ++v) {
                const qint64 fixed = std::llround(share[out][in][v] * kLinearOne);
                inLow = std::min(inLow, fixed);
                inHigh = std::max(inHigh, fixed);
            }
            low += inLow;
            high += inHigh;
        }
        lowest = std::min(lowest, low);
        highest = std::max(highest, high);
    }
    // A profile that reaches far outside sRGB would need a huge table; Qt's conversion takes it.
    if (lowest < -kMaxSpan * kLinearOne || highest > kMaxSpan * kLinearOne)
        return nullptr;
    for (int out = 0; out < 3; ++out)
        for (int in = 0; in < 3; ++in)
            for (int v = 0; v < 256; ++v)
                transform->_contribution[out][in][v] =
                    qint32(std::llround(share[out][in][v] * kLinearOne) - (in == 0 ? lowest : 0));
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
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    const quint8 *encode = _encode.data();
    const auto &red = _contribution[0], &green = _contribution[1], &blue = _contribution[2];
    return qRgba(encode[red[0][r] + red[1][g] + red[2][b]], encode[green[0][r] + green[1][g] + green[2][b]],
                 encode[blue[0][r] + blue[1][g] + blue[2][b]], qAlpha(pixel));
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
