/*
 * Measures how crisply pixels reach the screen. checkerboard builds a one-pixel black and white
 * test image, patternShare counts how much of that alternation survives in an image, and
 * patternShareOf applies the count to the device pixels of a widget's grab. runChildAtScale reruns
 * the test executable with QT_SCALE_FACTOR set, so the same check can be made at another scale.
 */
#include "support/device_pixel_check.h"

#include "support/child_test_run.h"

#include <QPixmap>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace {

// qGray weights the three channels, so pure black gives 0 and pure white gives 255.
int grey(QRgb pixel) { return qGray(pixel); }
} // namespace

namespace DevicePixelCheck {

QImage checkerboard(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Pixel (0,0) is black, and each step right or down flips the colour.
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return image;
}

double patternShare(const QImage &shot, QRect area)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    // Trimming one pixel off the right and bottom edges keeps x + 1 and y + 1 inside the image for
    // every pixel checked.
    area = area.intersected(image.rect().adjusted(0, 0, -1, -1));
    if (area.isEmpty())
        return 0;
    qint64 alternating = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int here = grey(image.pixel(x, y));
            // A pixel counts only when both its right and its lower neighbour differ from it by
            // more than 160 grey levels; on a sharp checkerboard every pair is 255 apart, so the
            // share is 1.
            if (std::abs(here - grey(image.pixel(x + 1, y))) > 160 && std::abs(here - grey(image.pixel(x, y + 1))) > 160)
                ++alternating;
        }
    }
    return double(alternating) / (qint64(area.width()) * area.height());
}

double patternShareOf(QWidget &widget, QRect logicalArea)
{
    const QPixmap grab = widget.grab();
    const double ratio = grab.devicePixelRatio();
    const QRect logical = logicalArea.isEmpty() ? widget.rect() : logicalArea;
    // Rounding the origin up and the size down keeps the device rectangle inside the logical one:
    // at ratio 1.5, x 1 and width 3 give device x 2 and width 4, which lies within 1.5…6.
    const QRect device(int(std::ceil(logical.x() * ratio)), int(std::ceil(logical.y() * ratio)),
                       int(std::floor(logical.width() * ratio)), int(std::floor(logical.height() * ratio)));
    return patternShare(grab.toImage(), device);
}

int runChildAtScale(const QString &filter, double scale, QByteArray *output)
{
    QProcessEnvironment scaled;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    ChildTestRun::Outcome outcome = ChildTestRun::run(filter, scaled);
    if (output)
        *output = std::move(outcome.output);
    return outcome.exitCode;
}

bool inScaledChild() { return ChildTestRun::isChild(); }

} // namespace DevicePixelCheck
