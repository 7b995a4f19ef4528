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
    dropCaches();
    update();
}

void PicLookFrostedChip::setSigma(double sigma)
{
    if (sigma == _sigma)
        return;
    _sigma = sigma;
    dropCaches();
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
    dropCaches();
    if (_backdrop)
        connect(_backdrop, &PicLookBackdrop::imageChanged, this, qOverload<>(&QWidget::update));
}

void PicLookFrostedChip::dropCaches()
{
    _layers.clear();
    _shapeMask = {};
}

void PicLookFrostedChip::paintFrosted(QPainter &painter)
{
    _blurredLastPaint = false;
    if (!_backdrop)
        followBackdrop();
    if (!_backdrop || !_backdrop->surface())
        return;
    const QList<PicLookBackdrop::Layer> &layers = _backdrop->layers();
    if (layers.isEmpty())
        return;
    QWidget *surface = _backdrop->surface();
    const QPoint origin = mapTo(window(), QPoint(0, 0)) - surface->mapTo(window(), QPoint(0, 0));
    // The picture may be held at another resolution than the surface is drawn at.
    const QSize imageSize = layers.front().image.size();
    const double sx = surface->width() > 0 ? double(imageSize.width()) / surface->width() : 1.0;
    const double sy = surface->height() > 0 ? double(imageSize.height()) / surface->height() : 1.0;
    const QRect area = QRectF(origin.x() * sx, origin.y() * sy, width() * sx, height() * sy).toAlignedRect();

    std::vector<BlurredLayer> kept;
    kept.reserve(std::size_t(layers.size())); // shaped points into it
    std::vector<const QImage *> shaped;
    for (const PicLookBackdrop::Layer &layer : layers) {
        const QImage &blurred = blurredLayer(layer.image, area, std::max(sx, sy), kept);
        if (blurred.isNull())
            return;
        shaped.push_back(&blurred);
    }
    // Blends draw over black, as the surface draws them; a lone opaque picture needs no base.
    const bool blend = layers.size() > 1 || layers.front().opacity < 1.0;
    if (blend)
        painter.drawImage(QRectF(rect()), shapeMask());
    for (std::size_t i = 0; i < shaped.size(); ++i) {
        painter.setOpacity(layers[qsizetype(i)].opacity);
        // The cache already holds the rounded shape, so an unchanged layer costs one plain copy.
        painter.drawImage(QPoint(0, 0), *shaped[i]);
    }
    painter.setOpacity(1.0);
    _layers = std::move(kept);
    _blurredLastPaint = true;
}

// The layer's blur from the last paint when its picture and this chip's place are unchanged;
// what is used now is moved to kept, so blurs of pictures no longer shown are let go.
const QImage &PicLookFrostedChip::blurredLayer(const QImage &image, const QRect &area, double scale,
                                               std::vector<BlurredLayer> &kept)
{
    const QSize pixels = DevicePixels::of(this);
    for (BlurredLayer &cached : _layers) {
        if (cached.imageKey == image.cacheKey() && cached.area == area && cached.pixels == pixels
            && !cached.shaped.isNull()) {
            kept.push_back(std::move(cached));
            cached.imageKey = 0;
            return kept.back().shaped;
        }
    }
    kept.push_back(BlurredLayer{image.cacheKey(), area, pixels,
                                clippedToShape(PicLookBackdropBlur::blurred(image, area, _sigma * scale))});
    return kept.back().shaped;
}

QImage PicLookFrostedChip::clippedToShape(const QImage &blurred)
{
    if (blurred.isNull())
        return {};
    // Shaped at device pixels, so the rounded edge stays smooth on a 2x screen. The picture is
    // stretched without a clip and then cut by the shape's mask: a clip path of this size would
    // cost more than the blur itself.
    const double ratio = DevicePixels::ratioOf(this);
    QImage shaped(DevicePixels::cover(size(), ratio), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shaped);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(shaped.rect()), blurred);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(QPoint(0, 0), shapeMask());
    painter.end();
    shaped.setDevicePixelRatio(ratio);
    return shaped;
}

// Opaque black inside the rounded shape at device pixels, transparent outside: the mask every
// blur is cut by, and the base a blend of layers is drawn on.
const QImage &PicLookFrostedChip::shapeMask()
{
    const double ratio = DevicePixels::ratioOf(this);
    const QSize pixels = DevicePixels::cover(size(), ratio);
    if (_shapeMask.size() != pixels) {
        _shapeMask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _shapeMask.fill(Qt::transparent);
        QPainter painter(&_shapeMask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.fillPath(clipPath(), Qt::black);
    }
    return _shapeMask;
}

void PicLookFrostedChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrosted(painter);
}
