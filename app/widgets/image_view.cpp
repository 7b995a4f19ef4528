/*
 * setSource shows nothing for a null source, a cached picture at once, and otherwise starts a
 * decode through ImageLoader. A ticket counter drops the result of any decode overtaken by a newer
 * source. For a paint without transformation or zoom, planFor works out the picture's device-pixel
 * placement. The view then draws the picture as is when it already has that size, or a scaled copy
 * that a decode or requestRestCopy made off the UI thread. A serial counter drops copies made for
 * an older picture or request. Otherwise the picture is drawn filtered under zoom and
 * transformation.
 */
#include "widgets/image_view.h"

#include "commons/ui/image_cache.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageView::setSource(const std::optional<ImageSource> &source)
{
    // The same key, or null after null, returns early unless the last decode failed, so setting a
    // failed source again retries it.
    const bool same = _source.has_value() == source.has_value() && (!source || _source->key() == source->key());
    if (same && _state != State::failed)
        return;
    _source = source;
    // Every change of source raises the ticket, and a decode installs its result only if the
    // ticket still matches.
    const quint64 ticket = ++_ticket;
    if (!source || source->isNull()) {
        install(QImage());
        _state = State::empty;
        return;
    }
    // A ready picture is shown at once, so a rebuild never flickers.
    if (std::optional<QImage> hit = ImageCache::instance().find(source->key())) {
        install(*hit);
        _state = State::ready;
        return;
    }
    _state = State::loading;
    startLoad(*source, ticket);
}

void ImageView::startLoad(ImageSource source, quint64 ticket)
{
    QPointer<ImageView> self(this);
    // The view may be destroyed during a decode, so the coroutine holds it through a QPointer and
    // checks it after each co_await.
    auto run = [](QPointer<ImageView> self, ImageSource source, quint64 ticket) -> QCoro::Task<> {
        // A view that has its box asks the decode for its copy as well.
        QCoro::Task<QImage> loading =
            ImageLoader::instance().load(source, self->copyPlanner(), ImageLoader::Urgency::normal, self.data());
        const QImage image = co_await std::move(loading);
        if (!self || self->_ticket != ticket)
            co_return;
        // A view that has its box gets the new picture with its scaled copy, so even the first
        // paint only copies pixels; the previous picture stays up meanwhile.
        RestCopy copy;
        // No copy is made without a box, or when the plan's size equals the decode's. A copy the
        // decode already made is taken first, and the picture is scaled here only when there is
        // none.
        const std::optional<RestPlan> plan = self->hasBox() ? self->restPlanFor(image.size()) : std::nullopt;
        QImage made = plan && plan->scaled != image.size()
                          ? ImageLoader::instance().takeCopy(source.key(), ImageLoader::CopyPlan{plan->scaled, plan->kept})
                          : QImage();
        if (!made.isNull()) {
            made.setDevicePixelRatio(plan->ratio);
            copy = RestCopy{QPixmap::fromImage(std::move(made)), *plan, 0};
        } else if (plan && plan->scaled != image.size()) {
            QCoro::Task<QImage> scaling = ImageLoader::instance().scaled(image, plan->scaled, plan->kept);
            QImage scaled = co_await std::move(scaling);
            // Another source may have been set while scaling, so the ticket is checked again.
            if (!self || self->_ticket != ticket)
                co_return;
            scaled.setDevicePixelRatio(plan->ratio);
            copy = RestCopy{QPixmap::fromImage(std::move(scaled)), *plan, 0};
        }
        self->install(image, std::move(copy));
        // The signal fires on failure as well, and a null decode leaves the failed state.
        self->_state = image.isNull() ? State::failed : State::ready;
        Q_EMIT self->imageReady(!image.isNull());
    };
    // The task is not awaited, so setSource returns while the decode goes on.
    run(self, std::move(source), ticket);
}

void ImageView::install(const QImage &image)
{
    install(image, RestCopy());
}

void ImageView::install(const QImage &image, RestCopy copy)
{
    _image = image;
    _pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    _imageSize = image.size();
    _restCopy = std::move(copy);
    // The copy is tied to the new pixmap's cache key, so only a copy made for this picture can
    // fit.
    _restCopy.from = _pixmap.cacheKey();
    // Clearing the pending plan and raising the serial make a copy still being made for the old
    // picture be dropped when it arrives.
    _copyPending.reset();
    ++_copySerial;
    requestRestCopy();
    update();
}

bool ImageView::hasBox() const
{
    // A view not given its size yet (a card being built) has no box to scale for.
    return testAttribute(Qt::WA_Resized) && width() > 0 && height() > 0;
}

bool ImageView::restCopyFits(const RestPlan &plan) const
{
    return _restCopy.plan == plan && _restCopy.from == _pixmap.cacheKey() && !_restCopy.pixmap.isNull();
}

QSize ImageView::restCopySize() const
{
    // The result is empty when there is no picture or no box, and also while a needed copy is not
    // ready yet.
    const std::optional<RestPlan> plan = _pixmap.isNull() ? std::nullopt : restPlanFor(_imageSize);
    if (!plan)
        return {};
    if (!needsCopy(*plan))
        return _pixmap.size();
    return restCopyFits(*plan) ? _restCopy.pixmap.size() : QSize();
}

void ImageView::requestRestCopy()
{
    if (_image.isNull() || !hasBox())
        return;
    const std::optional<RestPlan> plan = restPlanFor(_imageSize);
    if (!plan || !needsCopy(*plan))
        return;
    // Nothing is started when the current copy fits, a copy for the same plan is already pending,
    // or the decode left one.
    if (restCopyFits(*plan) || _copyPending == plan || takeMadeCopy(*plan))
        return;
    _copyPending = plan;
    const quint64 serial = ++_copySerial;
    // serial identifies this request: a later install or request raises _copySerial, and this
    // result is then ignored.
    auto run = [](QPointer<ImageView> self, QImage image, RestPlan plan, qint64 from, quint64 serial) -> QCoro::Task<> {
        QCoro::Task<QImage> scaling = ImageLoader::instance().scaled(std::move(image), plan.scaled, plan.kept);
        QImage scaled = co_await std::move(scaling);
        if (!self || self->_copySerial != serial)
            co_return;
        self->_copyPending.reset();
        // The pending plan is cleared first so that a later request can start again. A copy that
        // failed or was made from a replaced pixmap is discarded.
        if (scaled.isNull() || self->_pixmap.cacheKey() != from)
            co_return;
        scaled.setDevicePixelRatio(plan.ratio);
        self->_restCopy = RestCopy{QPixmap::fromImage(std::move(scaled)), plan, from};
        self->update();
    };
    run(QPointer<ImageView>(this), _image, *plan, _pixmap.cacheKey(), serial);
}

bool ImageView::takeMadeCopy(const RestPlan &plan)
{
    if (!_source)
        return false;
    // ImageLoader returns a copy here only if a decode of this key was asked for this exact size
    // and kept part.
    QImage made = ImageLoader::instance().takeCopy(_source->key(), ImageLoader::CopyPlan{plan.scaled, plan.kept});
    if (made.isNull())
        return false;
    made.setDevicePixelRatio(plan.ratio);
    _restCopy = RestCopy{QPixmap::fromImage(std::move(made)), plan, _pixmap.cacheKey()};
    update();
    return true;
}

ImageLoader::CopyPlanner ImageView::copyPlanner() const
{
    if (!hasBox())
        return {};
    // Without a box the planner is empty, so the decode makes no copy.
    return plannerFor(size(), _fit, sourceScale(), devicePixelRatioF(), _clipped);
}

ImageLoader::CopyPlanner ImageView::copyPlannerFor(QSize box, Fit fit, double ratio)
{
    if (box.isEmpty())
        return {};
    return plannerFor(box, fit, 1.0, ratio, true);
}

ImageLoader::CopyPlanner ImageView::plannerFor(QSize box, Fit fit, double scale, double ratio, bool clipped)
{
    // The planner holds only values, so the loader can call it later with the decoded size,
    // independent of any view.
    return [box, fit, scale, ratio, clipped](QSize decoded) {
        const std::optional<RestPlan> plan = planFor(box, decoded, fit, scale, ratio, clipped);
        return plan ? std::optional(ImageLoader::CopyPlan{plan->scaled, plan->kept}) : std::nullopt;
    };
}

void ImageView::setFit(Fit fit)
{
    if (_fit == fit)
        return;
    _fit = fit;
    // The fit changes the plan, so a new copy is asked for.
    requestRestCopy();
    update();
}

void ImageView::setZoom(double zoom)
{
    if (qFuzzyCompare(_zoom, zoom))
        return;
    _zoom = zoom;
    // Zoom is not part of the plan: any zoom other than 1 paints by the filtered path, so only a
    // repaint is needed.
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
    requestRestCopy();
    update();
}

void ImageView::resizeEvent(QResizeEvent *)
{
    // A view given its box while its picture decodes (a card laid out after it was made) has
    // the copy made with the picture; resized again, only its newest box gets one.
    if (_state == State::loading && _source)
        ImageLoader::instance().orderCopy(*_source, copyPlanner(), this);
    requestRestCopy();
}

QRectF ImageView::pictureRect() const
{
    return pictureRectFor(_imageSize);
}

double ImageView::sourceScale() const
{
    // A source scale of zero or less counts as 1.
    return _source && _source->scale() > 0 ? _source->scale() : 1.0;
}

QRectF ImageView::pictureRectFor(QSize imageSize) const
{
    return pictureRectIn(size(), imageSize, _fit, sourceScale());
}

QRectF ImageView::pictureRectIn(QSizeF box, QSize imageSize, Fit fit, double scale)
{
    if (imageSize.isEmpty())
        return {};
    QSizeF drawn;
    // For example, an 800×600 picture with scale 2 is 400×300; in a 200×200 box that is too large,
    // so it becomes 200×150, centred at y 25. Under cover the same picture fills 266.67×200 at x
    // −33.33.
    if (fit == Fit::scaleDown) {
        drawn = QSizeF(imageSize) / scale;
        if (drawn.width() > box.width() || drawn.height() > box.height())
            drawn = drawn.scaled(box, Qt::KeepAspectRatio);
    } else {
        drawn = QSizeF(imageSize).scaled(box, fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    }
    const QPointF centre = QRectF(QPointF(), box).center();
    return QRectF(centre - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
}

std::optional<ImageView::RestPlan> ImageView::restPlanFor(QSize imageSize) const
{
    return planFor(size(), imageSize, _fit, sourceScale(), devicePixelRatioF(), _clipped);
}

std::optional<ImageView::RestPlan> ImageView::planFor(QSizeF box, QSize imageSize, Fit fit, double scale, double ratio,
                                                      bool clipped)
{
    if (box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    const QRectF drawn = pictureRectIn(box, imageSize, fit, scale);
    RestPlan plan;
    plan.ratio = ratio;
    // Sizes become device pixels: a drawn 200×150 at ratio 1.5 gives 300×225.
    plan.scaled = QSize(qRound(drawn.width() * ratio), qRound(drawn.height() * ratio));
    if (plan.scaled.isEmpty())
        return std::nullopt;
    // Placed on whole device pixels the copy is a plain blit; a fractional box would send every
    // repaint through the filtered path at nearly the cost of a smooth scale.
    plan.origin = QPoint(qRound(drawn.x() * ratio), qRound(drawn.y() * ratio));
    if (clipped) {
        const QRect bounds(0, 0, int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)));
        // kept is the part of the scaled picture inside the box, in the copy's own pixels. In the
        // cover example at ratio 1 the scaled size is 267×200 at origin (−33, 0), so kept is (33,
        // 0, 200, 200). Kept is left empty when the whole picture lies inside the box.
        plan.kept = QRect(plan.origin, plan.scaled).intersected(bounds).translated(-plan.origin);
        if (plan.kept.isEmpty())
            return std::nullopt;
        if (plan.kept == QRect(QPoint(), plan.scaled))
            plan.kept = QRect();
    }
    return plan;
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
    // The copy matches only a plain placement, so a transformation or zoom always takes the
    // filtered path below.
    if (_transform.isIdentity() && _zoom == 1.0) {
        const std::optional<RestPlan> plan = restPlanFor(_imageSize);
        if (!plan)
            return;
        if (!needsCopy(*plan)) {
            // The picture already has the drawn device pixels, whatever ratio it was decoded
            // with: placed by its size in device pixels, it lands one pixel on one pixel.
            painter.drawPixmap(QRectF(QPointF(plan->origin) / plan->ratio, QSizeF(_pixmap.size()) / plan->ratio), _pixmap,
                               QRectF(_pixmap.rect()));
            return;
        }
        if (restCopyFits(*plan)) {
            // The copy holds only the kept part, so it is placed at origin plus kept's corner. Its
            // pixel ratio makes one copy pixel land on one device pixel.
            painter.drawPixmap(QPointF(plan->origin + plan->kept.topLeft()) / plan->ratio, _restCopy.pixmap);
            return;
        }
        // Until its copy arrives the picture is drawn filtered, which costs a fraction of a
        // smooth scale and only for this paint.
        requestRestCopy();
    }
    // Zoom applies about the widget's centre, inside the content transformation.
    painter.setTransform(_transform);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(_zoom, _zoom);
    painter.drawPixmap(drawn.translated(-centre), _pixmap, QRectF(_pixmap.rect()));
}
