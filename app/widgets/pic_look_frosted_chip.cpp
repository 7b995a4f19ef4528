#include "widgets/pic_look_frosted_chip.h"

#include "widgets/pic_look_backdrop.h"
#include "widgets/pic_look_backdrop_blur.h"
#include "commons/ui/device_pixels.h"

#include <QPainter>
#include <QVBoxLayout>

PicLookFrostedChip::PicLookFrostedChip(QWidget *child, Radii borderRadius, double sigma, QWidget *parent)
    : QWidget(parent)
    , _child(child)
    , _radii(borderRadius)
    , _sigma(sigma)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (child) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(child);
    }
}

void PicLookFrostedChip::setBorderRadius(Radii radii)
{
    _radii = radii;
    update();
}

void PicLookFrostedChip::setSigma(double sigma)
{
    if (sigma == _sigma)
        return;
    _sigma = sigma;
    _cache = {};
    update();
}

QPainterPath PicLookFrostedChip::roundedPath(const QRectF &r, const Radii &radii)
{
    const auto clampR = [&r](double v) { return std::clamp(v, 0.0, std::min(r.width(), r.height()) / 2); };
    const double tl = clampR(radii.topLeft), tr = clampR(radii.topRight);
    const double br = clampR(radii.bottomRight), bl = clampR(radii.bottomLeft);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), -90, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QPainterPath PicLookFrostedChip::clipPath() const { return roundedPath(QRectF(rect()), _radii); }

void PicLookFrostedChip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followBackdrop();
}

// The backdrop is found once the chip sits in its final place; a repaint follows its picture.
void PicLookFrostedChip::followBackdrop()
{
    PicLookBackdrop *backdrop = PicLookBackdrop::under(this);
    if (backdrop == _backdrop)
        return;
    if (_backdrop)
        disconnect(_backdrop, nullptr, this, nullptr);
    _backdrop = backdrop;
    _cache = {};
    if (_backdrop)
        connect(_backdrop, &PicLookBackdrop::imageChanged, this, qOverload<>(&QWidget::update));
}

void PicLookFrostedChip::paintFrosted(QPainter &painter)
{
    _blurredLastPaint = false;
    if (!_backdrop)
        followBackdrop();
    if (!_backdrop || !_backdrop->surface())
        return;
    const QImage &image = _backdrop->image();
    if (image.isNull())
        return;
    QWidget *surface = _backdrop->surface();
    const QPoint origin = mapTo(window(), QPoint(0, 0)) - surface->mapTo(window(), QPoint(0, 0));
    // The picture may be held at another resolution than the surface is drawn at.
    const double sx = surface->width() > 0 ? double(image.width()) / surface->width() : 1.0;
    const double sy = surface->height() > 0 ? double(image.height()) / surface->height() : 1.0;
    const QRect area = QRectF(origin.x() * sx, origin.y() * sy, width() * sx, height() * sy).toAlignedRect();
    const QSize pixels = DevicePixels::of(this);
    if (_cache.isNull() || _cacheImageKey != image.cacheKey() || _cacheArea != area || _cacheSize != pixels) {
        _cache = clippedToShape(PicLookBackdropBlur::blurred(image, area, _sigma * std::max(sx, sy)));
        _cacheImageKey = image.cacheKey();
        _cacheArea = area;
        _cacheSize = pixels;
    }
    if (_cache.isNull())
        return;
    // The cache already holds the rounded shape, so an unchanged backdrop costs one plain copy.
    painter.drawImage(QPoint(0, 0), _cache);
    _blurredLastPaint = true;
}

QImage PicLookFrostedChip::clippedToShape(const QImage &blurred) const
{
    if (blurred.isNull())
        return {};
    // Shaped at device pixels, so the rounded edge stays smooth on a 2x screen.
    const double ratio = DevicePixels::ratioOf(this);
    QImage shaped(DevicePixels::cover(size(), ratio), QImage::Format_ARGB32_Premultiplied);
    shaped.setDevicePixelRatio(ratio);
    shaped.fill(Qt::transparent);
    QPainter painter(&shaped);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(clipPath());
    painter.drawImage(QRectF(rect()), blurred);
    return shaped;
}

void PicLookFrostedChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrosted(painter);
}
