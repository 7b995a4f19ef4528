/*
 * Paints a rounded placeholder square, and lays over it an image view clipped to the same rounded
 * shape when a cover source exists. resizeEvent sizes and masks the image and sizes an optional
 * overlay to the full square. The constructor's setFixedSize therefore gives both their first
 * geometry.
 */
#include "features/compare/artwork_compare_square_cover.h"

#include "commons/ui/device_pixels.h"
#include "features/compare/artwork_compare_cover.h"
#include "widgets/decorative_accessible.h"
#include "widgets/image_view.h"

#include <algorithm>

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double kRadius = 4;
} // namespace

ArtworkCompareSquareCover::ArtworkCompareSquareCover(int size, std::optional<QString> coverPath,
                                                     QColor placeholderColor, QWidget *overlay, QWidget *parent)
    : QWidget(parent), _placeholder(placeholderColor), _image(new ImageView(this)), _overlay(overlay)
{
    setFixedSize(size, size);
    _image->setFit(ImageView::Fit::cover);
    _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The work's title beside the cover names it; a screen reader passes over the picture.
    DecorativeAccessible::mark(_image);
    // The overlay is reparented to the cover, so the cover owns it and it passes taps through to
    // whatever lies below.
    if (_overlay) {
        _overlay->setParent(this);
        _overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setCoverPath(std::move(coverPath));
}

void ArtworkCompareSquareCover::setCoverPath(std::optional<QString> coverPath)
{
    const std::optional<ImageSource> source = artworkCompareCoverSource(coverPath);
    // Without a source the image is hidden and the painted placeholder shows; showsImage reports
    // exactly this visibility.
    _image->setVisible(source.has_value());
    if (source) {
        // Twice the logical box, or its device pixels on a denser screen.
        const QSize side = DevicePixels::cover(size(), std::max(2.0, DevicePixels::ratioOf(this)));
        _image->setSource(source->resized(side.width(), side.height()));
    }
    update();
}

bool ArtworkCompareSquareCover::showsImage() const
{
    return !_image->isHidden();
}

void ArtworkCompareSquareCover::resizeEvent(QResizeEvent *)
{
    _image->setGeometry(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The rounded outline is turned into a polygon mask that clips the image's corners. It is
    // rebuilt on each resize so it fits the new size.
    _image->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    if (_overlay)
        _overlay->setGeometry(rect());
}

void ArtworkCompareSquareCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_placeholder);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}
