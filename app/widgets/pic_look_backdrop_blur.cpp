/*
 * Blurs one area of a picture cheaply. The area is padded by a margin and filled where it runs off
 * the source. It is then shrunk by a factor chosen so that three box passes of radius 1 reach the
 * wanted sigma, blurred both ways, scaled back up and cropped to the area. boxBlur blurs the rows,
 * transposes the image so the columns become rows, blurs again and transposes back.
 */
#include "widgets/pic_look_backdrop_blur.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Sigma that three passes of a box of radius 1 give at the reduced scale.
constexpr double kSigmaPerPass = 1.4;

// One horizontal box pass of radius r over premultiplied ARGB rows, edges clamped.
void boxPassRows(QImage &image, int r)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<quint32> row(static_cast<std::size_t>(w));
    // Each output pixel is the mean of span pixels: for r = 1 that is three, the pixel and its two
    // neighbours.
    const int span = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        std::copy(line, line + w, row.begin());
        // The four byte channels are summed separately; a window sum is at most span × 255, so int
        // cannot overflow.
        int sums[4] = {0, 0, 0, 0};
        auto add = [&](quint32 p, int sign) {
            sums[0] += sign * int((p >> 24) & 0xff);
            sums[1] += sign * int((p >> 16) & 0xff);
            sums[2] += sign * int((p >> 8) & 0xff);
            sums[3] += sign * int(p & 0xff);
        };
        auto at = [&](int x) { return row[std::size_t(std::clamp(x, 0, w - 1))]; };
        for (int x = -r; x <= r; ++x)
            add(at(x), 1);
        for (int x = 0; x < w; ++x) {
            line[x] = (quint32(sums[0] / span) << 24) | (quint32(sums[1] / span) << 16)
                      | (quint32(sums[2] / span) << 8) | quint32(sums[3] / span);
            // The window slides right by dropping its leftmost pixel and adding the next one, so
            // each pixel costs the same work whatever r is. Indices past either end clamp to the
            // edge pixel.
            add(at(x - r), -1);
            add(at(x + r + 1), 1);
        }
    }
}

QImage transposed(const QImage &image)
{
    QImage out(image.height(), image.width(), image.format());
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            reinterpret_cast<quint32 *>(out.scanLine(x))[y] = line[x];
    }
    return out;
}

void boxBlur(QImage &image, int r)
{
    for (int pass = 0; pass < 3; ++pass)
        boxPassRows(image, r);
    image = transposed(image);
    for (int pass = 0; pass < 3; ++pass)
        boxPassRows(image, r);
    image = transposed(image);
}

} // namespace

QImage PicLookBackdropBlur::blurred(const QImage &source, const QRect &area, double sigma)
{
    if (source.isNull() || area.isEmpty())
        return {};
    // The margin of 2·sigma gives the blur real neighbours near the area's edges. For example,
    // sigma 14 gives a margin of 28.
    const int margin = int(std::ceil(2 * sigma));
    const QRect padded = area.adjusted(-margin, -margin, margin, margin);

    // The padded area with the source's border repeated where it runs off the picture.
    QImage region(padded.size(), QImage::Format_ARGB32_Premultiplied);
    region.fill(Qt::transparent);
    {
        const QRect inside = padded.intersected(source.rect());
        QPainter painter(&region);
        if (!inside.isEmpty()) {
            // Stretch the part inside over the whole region: at the edges this repeats the
            // nearest border, which is what a clamped blur would see.
            const QRectF target(inside.topLeft() - padded.topLeft(), inside.size());
            painter.drawImage(target, source, inside);
            if (inside != padded) {
                QImage edge = source.copy(inside);
                // DestinationOver paints only where the region is still transparent, so the exact
                // pixels drawn just before stay on top and the stretched copy fills the rest.
                painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
                painter.drawImage(QRectF(QPointF(0, 0), padded.size()), edge);
            }
        }
    }

    // For example, sigma 14 gives a factor of 10 and shrinks a 100×60 padded area to 10×6. A sigma
    // at or below 1.4 keeps full size.
    const double factor = std::max(1.0, sigma / kSigmaPerPass);
    const QSize small(std::max(1, int(std::lround(padded.width() / factor))),
                      std::max(1, int(std::lround(padded.height() / factor))));
    QImage reduced = region.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    boxBlur(reduced, 1);
    const QImage restored = reduced.scaled(padded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The crop starts at the margin, so the result lines up with area and has exactly its size.
    return restored.copy(QRect(QPoint(margin, margin), area.size()));
}
