/*
 * Converts logical sizes to device-pixel sizes for widgets and recognises the events that change
 * the pixel ratio.
 */
#include "commons/ui/device_pixels.h"

#include <QEvent>
#include <QWidget>
#include <cmath>

namespace DevicePixels {

double ratioOf(const QWidget *widget)
{
    const double ratio = widget ? widget->devicePixelRatioF() : 1.0;
    return ratio > 0 ? ratio : 1.0;
}

QSize cover(QSize logical, double ratio)
{
    if (logical.isEmpty())
        return {};
    // The small subtraction stops floating-point error from rounding an exact product up by a
    // whole pixel: 100 × 1.5 stays 150, while 101 × 1.25 = 126.25 still becomes 127.
    return QSize(int(std::ceil(logical.width() * ratio - 1e-6)), int(std::ceil(logical.height() * ratio - 1e-6)));
}

QSize of(const QWidget *widget) { return widget ? cover(widget->size(), ratioOf(widget)) : QSize(); }

bool isRatioChange(const QEvent *event)
{
    if (!event)
        return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange)
        return true;
#endif
    return event->type() == QEvent::ScreenChangeInternal;
}

} // namespace DevicePixels
