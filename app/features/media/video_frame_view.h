#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QVideoFrame>
#include <QWidget>

class PicLookBackdrop;
class QVideoSink;

// Shows the frames a media player sends to its sink, painted as an ordinary widget. Menus, bars
// and buttons laid over a video must stay visible; a video widget that renders into a window of
// its own is drawn above every sibling and would hide them.
class VideoFrameView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoFrameView(QWidget *parent = nullptr);
    ~VideoFrameView() override;

    QVideoSink *videoSink() const { return _sink; }
    // Each frame shown also goes, small, to backdrop for the frosted chrome over the video;
    // nothing while the view is hidden (a released player).
    void publishTo(PicLookBackdrop *backdrop);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Converted
    {
        QImage picture;
        QImage small;
    };
    void _takeFrame(const QVideoFrame &frame);
    void _convertNext();
    void _publish();

    QVideoSink *_sink = nullptr;
    // Turning a frame into a picture of the view's size costs whole milliseconds per frame, so it
    // runs on a worker; frames arriving meanwhile replace each other and only the newest follows.
    QFutureWatcher<Converted> _converting;
    QVideoFrame _pending;
    QImage _picture;
    QImage _small;
    QPointer<PicLookBackdrop> _backdrop;
};
