#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QWidget>
#include <functional>

class ImageView;
class QTimer;
class QVariantAnimation;

// The viewer's large photo cross-fades whenever its key changes (another photo, zoom quality,
// display mode or image size): the picture shown so far fades out on an ease-in curve while the
// new one fades in on an ease-out curve over the black page. The content stays live underneath;
// the outgoing picture is the last one the content's image drew, so no extra render is needed.
// A new picture that still has to be decoded is faded in once it is there: until then the content
// keeps showing the outgoing picture by itself, and no frame is painted while the decoder works.
class PicLookCrossFade final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 320;

    // Takes the content (a widget holding image) and fills itself with it.
    PicLookCrossFade(QWidget *content, ImageView *image, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    static constexpr int kReadyWaitMs = 1000;

    // change sets the content's new picture; a new key starts the fade from what was drawn
    // before it, at once for a picture ready now, else once the image reports it ready (or
    // after kReadyWaitMs at most).
    void switchTo(const QString &key, const std::function<void()> &change);
    // From a new key until its fade has ended, the wait for the picture included.
    bool isFading() const;
    bool isWaitingForPicture() const { return _waiting; }
    // 0 at the start of a fade … 1 at its end (1 when none runs).
    double progress() const { return _t; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Overlay;
    void setProgress(double t);
    void begin();

    QWidget *_content;
    ImageView *_image;
    Overlay *_overlay;
    QVariantAnimation *_animation;
    QTimer *_readyWait;
    bool _waiting = false;
    QString _key;
    double _t = 1.0;
    QPixmap _outgoing;
    QRectF _outgoingRect;
    QTransform _outgoingTransform;
};
