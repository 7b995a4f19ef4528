#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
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
