#include "srgb_pixel_transform.h"

#include <QColor>
#include <QColorTransform>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <cmath>
#include <map>

namespace {

// A handful of profiles cover every photo of a catalogue; the cache never grows past this.
constexpr size_t kCachedProfiles = 16;
// Qt's own 8-bit conversion rounds through its own tables; the two may differ by this much.
constexpr int kTolerance = 2;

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
    for (int out = 0; out < 3; ++out)
        transform->_offset[out] = int(std::lround(blackLevel[out] * kLinearOne));
    for (int v = 0; v < 256; ++v) {
        const float level = float(v) / 255.0f;
        const QColor channels[3] = {toLinear.map(QColor::fromRgbF(level, 0, 0)), toLinear.map(QColor::fromRgbF(0, level, 0)),
                                    toLinear.map(QColor::fromRgbF(0, 0, level))};
        for (int in = 0; in < 3; ++in) {
            const double share[3] = {channels[in].redF(), channels[in].greenF(), channels[in].blueF()};
            for (int out = 0; out < 3; ++out)
                transform->_contribution[in][v][out] = int(std::lround((share[out] - blackLevel[out]) * kLinearOne));
        }
    }
    for (int k = 0; k <= kLinearOne; ++k)
        transform->_encode[k] = quint8(std::lround(255.0 * srgbEncode(double(k) / kLinearOne)));
    // A profile whose channels do not add up this way (one Qt reads through lookup tables) keeps
    // Qt's own conversion.
    if (!transform->matchesQt(source))
        return nullptr;
    return transform;
}

Q_ALWAYS_INLINE QRgb SrgbPixelTransform::map(QRgb pixel) const
{
    Lanes sum = _offset + _contribution[0][qRed(pixel)] + _contribution[1][qGreen(pixel)] + _contribution[2][qBlue(pixel)];
    const Lanes zero{};
    const Lanes one{kLinearOne, kLinearOne, kLinearOne, kLinearOne};
    sum = sum < zero ? zero : sum;
    sum = sum > one ? one : sum;
    return qRgba(_encode[sum[0]], _encode[sum[1]], _encode[sum[2]], qAlpha(pixel));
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
