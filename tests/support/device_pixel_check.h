#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// Whether a picture reaches the screen one image pixel on one device pixel: a checkerboard of
// one-pixel squares survives only that, every resampling turns it grey. A widget's grab holds its
// device pixels, so the share of the pattern left in it tells how sharp the widget drew.
namespace DevicePixelCheck {

// Black and white squares of one pixel.
QImage checkerboard(QSize size);
// The share (0…1) of pixels in area (device pixels of shot) that differ strongly from their
// right and lower neighbours, as the checkerboard's pixels do.
double patternShare(const QImage &shot, QRect area);
// The share in the device pixels of widget's own grab.
double patternShareOf(QWidget &widget, QRect logicalArea = {});

// This test executable run again as a child at a scale factor, with only the tests of filter
// (also disabled ones); the child's exit code, its output in output.
int runChildAtScale(const QString &filter, double scale, QByteArray *output);
// True in a child started by runChildAtScale.
bool inScaledChild();

} // namespace DevicePixelCheck
