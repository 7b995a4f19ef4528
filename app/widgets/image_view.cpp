#include "widgets/image_view.h"

#include "commons/ui/image_cache.h"
#include "commons/ui/image_loader.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageView::setSource(const std::optional<ImageSource> &source)
{
    const bool same = _source.has_value() == source.has_value() && (!source || _source->key() == source->key());
    if (same && _state != State::failed)
        return;
    _source = source;
    const quint64 ticket = ++_ticket;
    if (!source || source->isNull()) {
        show(QImage());
        _state = State::empty;
        return;
    }
    // A ready picture is shown at once, so a rebuild never flickers.
    if (std::optional<QImage> hit = ImageCache::instance().find(source->key())) {
        show(*hit);
        _state = State::ready;
        return;
    }
    _state = State::loading;
    startLoad(*source, ticket);
}

void ImageView::startLoad(ImageSource source, quint64 ticket)
{
    QPointer<ImageView> self(this);
    auto run = [](QPointer<ImageView> self, ImageSource source, quint64 ticket) -> QCoro::Task<> {
        QCoro::Task<QImage> loading = ImageLoader::instance().load(source);
        const QImage image = co_await std::move(loading);
        if (!self || self->_ticket != ticket)
            co_return;
        self->show(image);
        self->_state = image.isNull() ? State::failed : State::ready;
        Q_EMIT self->imageReady(!image.isNull());
    };
    run(self, std::move(source), ticket);
}

void ImageView::show(const QImage &image)
{
    _pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    _scaled = QPixmap();
    _imageSize = image.size();
    update();
}

void ImageView::setFit(Fit fit)
{
    if (_fit == fit)
        return;
    _fit = fit;
    update();
}

void ImageView::setZoom(double zoom)
{
    if (qFuzzyCompare(_zoom, zoom))
        return;
    _zoom = zoom;
    update();
}

void ImageView::setContentTransform(const QTransform &transform)
{
    if (_transform == transform)
        return;
    _transform = transform;
    update();
}

void ImageView::setClipped(bool clipped)
{
    if (_clipped == clipped)
        return;
    _clipped = clipped;
    update();
}

QRectF ImageView::pictureRect() const
{
    if (_imageSize.isEmpty())
        return {};
    const QSizeF box = size();
    QSizeF drawn;
    if (_fit == Fit::scaleDown) {
        const double scale = _source && _source->scale() > 0 ? _source->scale() : 1.0;
        drawn = QSizeF(_imageSize) / scale;
        if (drawn.width() > box.width() || drawn.height() > box.height())
            drawn = drawn.scaled(box, Qt::KeepAspectRatio);
    } else {
        drawn = QSizeF(_imageSize).scaled(box, _fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    }
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (_pixmap.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_clipped)
        painter.setClipRect(rect());
    const QRectF drawn = pictureRect();
    if (_transform.isIdentity() && _zoom == 1.0) {
        // At rest the picture is scaled once for its box and then only copied: smooth-scaling a
        // large decode on every repaint (a scrolled wall repaints every cell) costs whole frames.
        const double ratio = devicePixelRatioF();
        const QSize target(qRound(drawn.width() * ratio), qRound(drawn.height() * ratio));
        if (target.isEmpty())
            return;
        if (_scaled.isNull() || _scaledSize != target || _scaledFrom != _pixmap.cacheKey()) {
            _scaled = target == _pixmap.size() ? _pixmap : _pixmap.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            _scaled.setDevicePixelRatio(ratio);
            _scaledSize = target;
            _scaledFrom = _pixmap.cacheKey();
        }
        // Drawn unscaled on whole device pixels the copy is a plain blit; a fractional box would
        // send every repaint through the filtered path at nearly the cost of a smooth scale.
        const QPointF origin(std::round(drawn.x() * ratio) / ratio, std::round(drawn.y() * ratio) / ratio);
        painter.drawPixmap(origin, _scaled);
        return;
    }
    _scaled = QPixmap();
    painter.setTransform(_transform);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(_zoom, _zoom);
    painter.drawPixmap(drawn.translated(-centre), _pixmap, QRectF(_pixmap.rect()));
}
