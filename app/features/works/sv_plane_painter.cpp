/*
 * Paints the plane as one band per device-independent pixel row. Each band has a single value and
 * runs from grey on the left to full saturation on the right.
 */
#include "features/works/sv_plane_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

SvPlanePainter::SvPlanePainter(double hue) : _hue(std::clamp(hue, 0.0, 360.0)) {}

void SvPlanePainter::paint(QPainter &painter, QSizeF size) const
{
    // With a height of 180 there are 180 bands, each 1 px tall. A height of zero still gives one
    // band, of zero height.
    const int bands = std::max(1, int(std::ceil(size.height())));
    const double bandHeight = size.height() / bands;
    const float hue = float(std::fmod(_hue, 360.0) / 360.0);
    for (int i = 0; i < bands; ++i) {
        // The value is taken at the band's middle, so band 0 of 180 gets 1 − 0.5/180 ≈ 0.997 and
        // the bottom band nears 0.
        const float value = float(1.0 - (i + 0.5) / bands);
        QLinearGradient gradient(0, 0, size.width(), 0);
        gradient.setColorAt(0, QColor::fromHsvF(hue, 0, value));
        gradient.setColorAt(1, QColor::fromHsvF(hue, 1, value));
        // Each band is 0.5 px taller than its step, so fractional heights leave no seams between
        // bands.
        painter.fillRect(QRectF(0, i * bandHeight, size.width(), bandHeight + 0.5), gradient);
    }
}
