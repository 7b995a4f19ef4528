/*
 * Zooms by one fixed step about a focal point. It reads the controller's transform, clamps the new
 * scale, prepends a uniform scale, then prepends a translation that brings the image point under
 * the focal point back beneath it.
 */
#include "widgets/pic_look_image_zoom.h"

#include <algorithm>
#include <cmath>

double PicLookImageZoom::maxScaleOnAxis(const QTransform &t)
{
    return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

double PicLookImageZoom::apply(PicLookTransformController &controller, QPointF focalPoint, bool zoomIn)
{
    const QTransform current = controller.value();
    const double scale = maxScaleOnAxis(current);
    // The negated test also catches NaN, so a zero or invalid scale is returned untouched.
    if (!(scale > 0))
        return scale;
    const double target = std::clamp(scale * (zoomIn ? 1.25 : 0.8), minScale, maxScale);
    // Example: at scale 15 a zoom-in clamps to 15, so nothing is set.
    if (std::abs(target / scale - 1) < 0.001)
        return scale;

    const QPointF before = current.inverted().map(focalPoint);
    const double k = target / scale;
    // The scale applies in scene coordinates, before the current transformation.
    const QTransform scaled = QTransform::fromScale(k, k) * current;
    controller.setValue(scaled);
    const QPointF after = scaled.inverted().map(focalPoint);
    // The shift is measured in scene units because the translation is also prepended, before the
    // scaled transform.
    const QPointF shift = after - before;
    controller.setValue(QTransform::fromTranslate(shift.x(), shift.y()) * scaled);
    return target;
}
