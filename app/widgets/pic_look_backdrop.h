#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The picture that lies under floating chrome, published by whoever draws it (the carousel, the
// photo viewer) so that frosted chips can blur it without grabbing the screen. It lives as a
// child of the widget that holds both the picture and the chrome; a chip uses the one of its
// nearest such ancestor. A null image (a video, or nothing loaded) leaves the chips unblurred.
class PicLookBackdrop final : public QObject
{
    Q_OBJECT
public:
    // surface shows the picture; host is an ancestor of surface and of the chrome over it.
    PicLookBackdrop(QWidget *surface, QWidget *host);

    // The backdrop that widget floats over, or null.
    static PicLookBackdrop *under(const QWidget *widget);

    // The picture as the surface shows it, at the surface's size (null for none).
    void setImage(const QImage &image);
    const QImage &image() const { return _image; }
    QWidget *surface() const { return _surface; }

Q_SIGNALS:
    void imageChanged();

private:
    QPointer<QWidget> _surface;
    QImage _image;
};
