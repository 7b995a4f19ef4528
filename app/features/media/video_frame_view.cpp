#include "features/media/video_frame_view.h"

#include <QPainter>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

VideoFrameView::VideoFrameView(QWidget *parent) : QWidget(parent), _sink(new QVideoSink(this))
{
    // Every pixel is painted each time: black until the first picture, then the picture itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::_takeFrame);
    connect(&_converting, &QFutureWatcher<QImage>::finished, this, [this] {
        _picture = _converting.result();
        update();
        _convertNext();
    });
}

VideoFrameView::~VideoFrameView()
{
    _converting.disconnect();
    _converting.waitForFinished();
}

void VideoFrameView::_takeFrame(const QVideoFrame &frame)
{
    _pending = frame;
    if (!_converting.isRunning())
        _convertNext();
}

void VideoFrameView::_convertNext()
{
    if (!_pending.isValid())
        return;
    QVideoFrame frame = std::move(_pending);
    _pending = QVideoFrame();
    // The owner gives this view the video's shape, so the picture fills it exactly.
    const QSize size = this->size() * devicePixelRatioF();
    _converting.setFuture(QtConcurrent::run([frame, size]() mutable {
        const QImage whole = frame.toImage();
        if (whole.isNull() || size.isEmpty() || whole.size() == size)
            return whole;
        return whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }));
}

void VideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(rect(), _picture);
}
