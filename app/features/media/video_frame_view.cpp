/*
 * Receives frames through a QVideoSink owned by this widget, converts each to a QImage of the
 * view's device-pixel size on a QtConcurrent worker, and paints the result. At most one conversion
 * runs at a time, with the newest unconverted frame waiting in _pending. When a conversion
 * finishes, the picture is repainted, its quarter-size copy goes to the backdrop while the view is
 * visible, and the next pending frame starts.
 */
#include "features/media/video_frame_view.h"

#include "commons/ui/device_pixels.h"
#include "widgets/pic_look_backdrop.h"

#include <QPainter>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

VideoFrameView::VideoFrameView(QWidget *parent) : QWidget(parent), _sink(new QVideoSink(this))
{
    // Every pixel is painted each time: black until the first picture, then the picture itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::_takeFrame);
    connect(&_converting, &QFutureWatcher<Converted>::finished, this, [this] {
        Converted converted = _converting.result();
        _picture = std::move(converted.picture);
        _small = std::move(converted.small);
        update();
        _publish();
        // Chains the next conversion, so a frame that arrived meanwhile is not lost.
        _convertNext();
    });
}

void VideoFrameView::publishTo(PicLookBackdrop *backdrop)
{
    _backdrop = backdrop;
    _publish();
}

void VideoFrameView::_publish()
{
    if (!_backdrop)
        return;
    // A hidden view publishes a null image so the backdrop stops showing an old frame; the shows
    // check skips handing over an image the backdrop already has.
    const QImage shown = isVisible() ? _small : QImage();
    if (!_backdrop->shows(shown))
        _backdrop->setImage(shown);
}

void VideoFrameView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _publish();
}

void VideoFrameView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _publish();
}

VideoFrameView::~VideoFrameView()
{
    // The finished handler is cut off before waiting out a running conversion, so no result is
    // applied once destruction has begun.
    _converting.disconnect();
    _converting.waitForFinished();
}

void VideoFrameView::_takeFrame(const QVideoFrame &frame)
{
    _pending = frame;
    // While a conversion runs, the frame only replaces _pending; the finished handler picks it up.
    if (!_converting.isRunning())
        _convertNext();
}

void VideoFrameView::_convertNext()
{
    if (!_pending.isValid())
        return;
    QVideoFrame frame = std::move(_pending);
    // The moved-from frame is reset explicitly so the validity check above reliably sees an empty
    // slot.
    _pending = QVideoFrame();
    // The owner gives this view the video's shape, so the picture fills it exactly.
    const QSize size = DevicePixels::of(this);
    // The chrome blurs a quarter-size copy: a blur of sigma 22 keeps no finer detail.
    const QSize small = _backdrop && !this->size().isEmpty()
                            ? QSize(std::max(1, width() / 4), std::max(1, height() / 4))
                            : QSize();
    // The task captures copies only, so the worker reads no widget state.
    _converting.setFuture(QtConcurrent::run([frame, size, small]() mutable {
        Converted converted;
        const QImage whole = frame.toImage();
        // Scaling is skipped when the frame already matches or either size is unknown.
        converted.picture = whole.isNull() || size.isEmpty() || whole.size() == size
                                ? whole
                                : whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!converted.picture.isNull() && !small.isEmpty())
            converted.small = converted.picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return converted;
    }));
}

void VideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_picture.isNull()) {
        // The black fill is needed because the widget is marked opaque and nothing else paints
        // beneath it.
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(rect(), _picture);
}
