/*
 * Keeps the picture published under floating chrome, either as one image or as ordered layers, and
 * gives chips one whole frame on demand. Each setter replaces the layers, keeps a ready frame only
 * when a single opaque layer already is the picture, and emits imageChanged. Otherwise image()
 * composes the frame lazily. under() is how a chip finds the backdrop to blur.
 */
#include "widgets/pic_look_backdrop.h"

#include <QPainter>

PicLookBackdrop::PicLookBackdrop(QWidget *surface, QWidget *host)
    : QObject(host)
    , _surface(surface)
{
}

PicLookBackdrop *PicLookBackdrop::under(const QWidget *widget)
{
    // The search starts at the parent, so a backdrop that is the widget's own child is never
    // found. The nearest ancestor holding one as a direct child wins.
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *backdrop = w->findChild<PicLookBackdrop *>(QString(), Qt::FindDirectChildrenOnly))
            return backdrop;
    }
    return nullptr;
}

void PicLookBackdrop::setImage(const QImage &image)
{
    _layers.clear();
    if (!image.isNull())
        _layers.append(Layer{image, 1.0});
    _composed = image;
    Q_EMIT imageChanged();
}

void PicLookBackdrop::setLayers(const QList<Layer> &layers)
{
    _layers.clear();
    for (const Layer &layer : layers) {
        // Null and fully transparent layers are dropped, so a list of only such layers publishes
        // no picture at all.
        if (!layer.image.isNull() && layer.opacity > 0)
            _layers.append(layer);
    }
    _composed = {};
    if (_layers.size() == 1 && _layers.front().opacity >= 1.0)
        _composed = _layers.front().image;
    Q_EMIT imageChanged();
}

bool PicLookBackdrop::shows(const QImage &image) const
{
    if (image.isNull())
        return _layers.isEmpty();
    // cacheKey matches only the same image data, so a separately made copy with equal pixels does
    // not count as shown.
    return _layers.size() == 1 && _layers.front().opacity >= 1.0 && _layers.front().image.cacheKey() == image.cacheKey();
}

const QImage &PicLookBackdrop::image() const
{
    if (!_composed.isNull() || _layers.isEmpty())
        return _composed;
    // The frame has the first layer's size, and every layer is stretched onto it over opaque
    // black, so sizes that differ still fill the frame.
    QImage frame(_layers.front().image.size(), QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    for (const Layer &layer : _layers) {
        painter.setOpacity(layer.opacity);
        painter.drawImage(frame.rect(), layer.image);
    }
    painter.end();
    _composed = frame;
    return _composed;
}
