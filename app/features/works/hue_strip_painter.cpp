/*
 * Paints the hue strip as one full-saturation band per pixel of height, each at its midpoint hue.
 */
#include "features/works/hue_strip_painter.h"

#include <QPainter>
#include <cmath>

void HueStripPainter::paint(QPainter &painter, QSizeF size) const
{
    const int bands = std::max(1, int(std::ceil(size.height())));
    const double bandHeight = size.height() / bands;
    for (int i = 0; i < bands; ++i) {
        const double hue = (i + 0.5) * 360.0 / bands;
        // Half a pixel of overlap covers seams between bands.
        painter.fillRect(QRectF(0, i * bandHeight, size.width(), bandHeight + 0.5),
                         QColor::fromHsvF(float(std::fmod(hue, 360.0) / 360.0), 1, 1));
    }
}
