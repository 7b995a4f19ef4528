#pragma once

#include <QSize>

class QEvent;
class QWidget;

// A picture made for the screen is made for the device pixels it covers, not for its logical
// size: on a 2x display a logical-size decode is drawn enlarged and loses half its detail.
namespace DevicePixels {

// Device pixels per logical pixel of the screen widget is on (1 when it cannot tell).
double ratioOf(const QWidget *widget);
// The device pixels that logical covers at ratio, rounded up so the edge pixels are covered.
QSize cover(QSize logical, double ratio);
// The device pixels widget covers.
QSize of(const QWidget *widget);
// True for the event a widget receives when its window moves to a screen of another ratio or the
// ratio of its screen changes: what was decoded for the old ratio is the wrong size.
bool isRatioChange(const QEvent *event);

} // namespace DevicePixels
