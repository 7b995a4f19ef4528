#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The picture that lies under floating chrome, published by whoever draws it (the carousel, the
// photo viewer) so that frosted chips can blur it without grabbing the screen. It lives as a
// child of the widget that holds both the picture and the chrome; a chip uses the one of its
// nearest such ancestor. A null image (a video, or nothing loaded) leaves the chips unblurred.
//
// A cross-fade is published as its layers rather than as one blended frame: a blur is linear, so
// a chip blurs each photo once and blends the blurs per frame instead of blurring every frame.
class PicLookBackdrop final : public QObject
{
    Q_OBJECT
public:
    // One picture of a composition, drawn with its opacity over what lies under it.
    struct Layer
    {
        QImage image;
        double opacity = 1.0;
    };

    // surface shows the picture; host is an ancestor of surface and of the chrome over it.
    PicLookBackdrop(QWidget *surface, QWidget *host);

    // The backdrop that widget floats over, or null.
    static PicLookBackdrop *under(const QWidget *widget);

    // The picture as the surface shows it, at the surface's size (null for none).
    void setImage(const QImage &image);
    // The layers drawn in order over black, as the surface shows them; all of one size.
    void setLayers(const QList<Layer> &layers);
    // The layers as published; one opaque layer for a plain picture, none for no picture.
    const QList<Layer> &layers() const { return _layers; }
    // True when the published picture is image alone (both null counts).
    bool shows(const QImage &image) const;
    // The whole picture; for layers, composed when first asked for.
    const QImage &image() const;
    QWidget *surface() const { return _surface; }

Q_SIGNALS:
    void imageChanged();

private:
    QPointer<QWidget> _surface;
    QList<Layer> _layers;
    mutable QImage _composed;
};
