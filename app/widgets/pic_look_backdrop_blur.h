#pragma once

#include <QImage>
#include <QRect>

// A fast Gaussian-like blur of part of a picture: the area (with a margin of what lies around
// it) is scaled down so that three box passes approximate the wanted sigma, then scaled back.
// Cheap enough to run every frame for a few chips over a changing picture.
class PicLookBackdropBlur final
{
public:
    PicLookBackdropBlur() = delete;

    // The blurred content of area (in source pixels), size area.size(); pixels beyond the
    // source's edge repeat its border. Null when the source or the area is empty.
    static QImage blurred(const QImage &source, const QRect &area, double sigma);
};
