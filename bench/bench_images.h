#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <cstdlib>

// Test images for the benchmarks.
class BenchImages final
{
public:
    BenchImages() = delete;

    // A photo-like JPEG, width × 2/3 width: smooth colour fields with fine grain, encoded at the
    // quality that comes closest to the weight a real photo of this size has (about 100 KB per
    // megapixel), tagged Display P3 when wideGamut is set, else sRGB.
    static QByteArray photoJpeg(int width, bool wideGamut, quint32 seed)
    {
        const int height = std::max(1, width * 2 / 3);
        QImage image(width, height, QImage::Format_RGB32);
        QRandomGenerator random(seed);
        const int r0 = random.bounded(160), g0 = random.bounded(160), b0 = random.bounded(160);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int grain = random.bounded(-14, 15);
                line[x] = qRgb(qBound(0, r0 + (x * 96) / width + grain, 255), qBound(0, g0 + (y * 96) / height + grain, 255),
                               qBound(0, b0 + ((x + y) * 48) / (width + height) + grain, 255));
            }
        }
        image.setColorSpace(wideGamut ? QColorSpace(QColorSpace::DisplayP3) : QColorSpace(QColorSpace::SRgb));
        const qint64 target = qint64(double(width) * height * kBytesPerPixel);
        QByteArray best;
        for (int low = 5, high = 95; low <= high;) {
            const int quality = (low + high) / 2;
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(quality);
            writer.write(image);
            if (best.isEmpty() || std::abs(bytes.size() - target) < std::abs(best.size() - target))
                best = bytes;
            if (bytes.size() > target)
                high = quality - 1;
            else
                low = quality + 1;
        }
        return best;
    }

private:
    static constexpr double kBytesPerPixel = 0.1;
};

// The bytes a stand-in serves for a catalogue's photos in the widths the sync asks for. A few
// variants per width are enough: the bytes are shared by many addresses. Every tenth photo is
// wide-gamut, so the sRGB conversions run too.
class BenchPhotoSizes final
{
public:
    static constexpr int kWidths[] = {100, 1000, 2250};

    BenchPhotoSizes()
    {
        for (int width : kWidths) {
            for (quint32 v = 0; v < 3; ++v)
                _srgb[width] << BenchImages::photoJpeg(width, false, 17 * v + width);
            _wide[width] = BenchImages::photoJpeg(width, true, 99 + width);
        }
    }

    static bool isWide(int index) { return index % 10 == 0; }

    // The index-th photo's bytes by width; width 0 (no size asked) is the whole 2250 px file.
    QMap<int, QByteArray> sizesOf(int index) const
    {
        QMap<int, QByteArray> sizes;
        for (int width : kWidths)
            sizes[width] = isWide(index) ? _wide[width] : _srgb[width][index % 3];
        sizes[0] = sizes[2250];
        return sizes;
    }

private:
    QMap<int, QList<QByteArray>> _srgb;
    QMap<int, QByteArray> _wide;
};
