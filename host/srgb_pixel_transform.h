#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <array>
#include <memory>
#include <vector>

// Converts 8-bit RGB pixels from one matrix-and-curve colour space to sRGB in one pass on the
// calling thread, with integer tables built once per source profile: out = encode(M · decode(in)).
// Qt's own conversion works in floating point spread over the global thread pool, which costs
// about half as much CPU again for a photo; with four conversions running at once the pool gains
// nothing and its wake-ups compete with the downloads.
class SrgbPixelTransform final
{
public:
    // The tables for this source space, from a small cache keyed by its profile; null when the
    // space cannot be expressed this way (the caller then uses Qt's conversion).
    static std::shared_ptr<const SrgbPixelTransform> forColorSpace(const QColorSpace &source);

    // Rewrites the pixels in place and tags the image sRGB. Only RGB32 and ARGB32 (alpha kept as
    // it is) are handled; false, with the image untouched, for any other format.
    bool apply(QImage &image) const;
    // Rewrites `pixels` packed 3-byte pixels (red, green, blue) in place, as a decoder hands out rows.
    void applyRgb(uchar *rgb, qsizetype pixels) const;

private:
    // Built from the source space alone, without the cache.
    static std::shared_ptr<const SrgbPixelTransform> build(const QColorSpace &source);

    // Linear light is held in fixed point with this many steps per unit.
    static constexpr int kLinearBits = 14;
    static constexpr int kLinearOne = 1 << kLinearBits;

    // Each output channel's sum lives in a field of this many bits of one 64-bit word.
    static constexpr int kFieldBits = 21;
    static constexpr quint64 kFieldMask = (quint64(1) << kFieldBits) - 1;

    SrgbPixelTransform() = default;
    bool matchesQt(const QColorSpace &source) const;
    QRgb map(QRgb pixel) const;

    // _packed[in][v]: what input channel `in` at value v adds to the three output channels in
    // linear light, each share raised to be non-negative and kept in its own field (red output
    // lowest), so one pixel costs three loads and two additions before the sRGB lookups.
    std::array<std::array<quint64, 256>, 3> _packed{};
    // Where each output channel's field value 0 lies in _encode (the shares' lowest sum).
    std::array<qint32, 3> _encodeAt{};
    // sRGB bytes for every sum a pixel can reach, clipped outside 0..1.
    std::vector<quint8> _encode;
};
