#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QWidget>

class ImageView;
class QVariantAnimation;

// The viewer's large photo cross-fades whenever its key changes (another photo, zoom quality,
// display mode or image size): the picture shown so far fades out on an ease-in curve while the
// new one fades in on an ease-out curve over the black page. The content stays live underneath;
// the outgoing picture is the last one the content's image drew, so no extra render is needed.
class PicLookCrossFade final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 320;

    // Takes the content (a widget holding image) and fills itself with it.
    PicLookCrossFade(QWidget *content, ImageView *image, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    // Call before the content changes: a new key starts the fade from what is drawn now.
    void switchTo(const QString &key);
    bool isFading() const;
    // 0 at the start of a fade … 1 at its end (1 when none runs).
    double progress() const { return _t; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Overlay;
    void setProgress(double t);

    QWidget *_content;
    ImageView *_image;
    Overlay *_overlay;
    QVariantAnimation *_animation;
    QString _key;
    double _t = 1.0;
    QPixmap _outgoing;
    QRectF _outgoingRect;
    QTransform _outgoingTransform;
};
