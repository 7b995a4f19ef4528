#include "widgets/video_frame_view.h"

#include <QPainter>
#include <QVideoSink>

VideoFrameView::VideoFrameView(QWidget *parent) : QWidget(parent), _sink(new QVideoSink(this))
{
    // Every pixel is painted each time: black until the first frame, then the frame itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::_takeFrame);
}

void VideoFrameView::_takeFrame(const QVideoFrame &frame)
{
    _frame = frame;
    update();
}

void VideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!_frame.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The owner already gives this view the video's shape, so the frame fills it exactly.
    QVideoFrame::PaintOptions options;
    options.aspectRatioMode = Qt::IgnoreAspectRatio;
    options.backgroundColor = Qt::black;
    QVideoFrame frame = _frame;
    frame.paint(&painter, QRectF(rect()), options);
}
