#pragma once

#include "commons/ui/image_loader.h"
#include "commons/ui/image_source.h"

#include <QImage>
#include <QPixmap>
#include <QTransform>
#include <QWidget>
#include <optional>

// Paints one image source, decoded off the UI thread through ImageLoader. While a new source
// decodes the previous picture stays; a source that fails to decode leaves the empty state.
// The picture can be zoomed about the centre and drawn under a transformation of the widget's
// own coordinates (a zoomable view's); it is clipped to the widget unless told otherwise.
class ImageView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double zoom READ zoom WRITE setZoom)
public:
    // cover and contain fill the box; scaleDown keeps the picture's own logical size (its pixels
    // over the source's scale) and only shrinks it to fit.
    enum class Fit { cover, contain, scaleDown };
    enum class State { empty, loading, ready, failed };

    explicit ImageView(QWidget *parent = nullptr);

    // A null source shows the empty state; the same key again changes nothing.
    void setSource(const std::optional<ImageSource> &source);
    std::optional<ImageSource> source() const { return _source; }
    void setFit(Fit fit);
    Fit fit() const { return _fit; }
    double zoom() const { return _zoom; }
    void setZoom(double zoom);
    void setContentTransform(const QTransform &transform);
    const QTransform &contentTransform() const { return _transform; }
    void setClipped(bool clipped);
    // Where the picture lands in widget coordinates before the content transformation.
    QRectF pictureRect() const;

    State state() const { return _state; }
    bool hasImage() const { return !_pixmap.isNull(); }
    // The picture as drawn now (shared, not copied).
    QPixmap pixmap() const { return _pixmap; }
    QSize imageSize() const { return _imageSize; }
    // The device pixels a paint at rest copies for the current box: the scaled copy (only its
    // part inside the box), or the picture itself when it already has the drawn size. Empty
    // while that copy is still being made.
    QSize restCopySize() const;

    // What a view of box logical pixels with fit, on a screen of ratio device pixels per logical
    // pixel, draws a picture at rest from: a decode given this planner makes that copy beside
    // the picture, and a view that finds it draws it at once. For a view not made yet whose box
    // is known beforehand (a grid's cells); clipped to the box.
    static ImageLoader::CopyPlanner copyPlannerFor(QSize box, Fit fit, double ratio);

Q_SIGNALS:
    // After a decode finished for the current source, successfully or not.
    void imageReady(bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // How the picture at rest lands in device pixels: scaled whole to scaled, placed at origin,
    // of which kept (in the scaled picture's pixels) is inside the box. An empty kept keeps all.
    struct RestPlan
    {
        QSize scaled;
        QPoint origin;
        QRect kept;
        double ratio = 1.0;
        bool operator==(const RestPlan &other) const = default;
    };
    // The scaled copy of a picture, made off the UI thread, and what it was made for.
    struct RestCopy
    {
        QPixmap pixmap;
        RestPlan plan;
        qint64 from = 0;
    };

    // Where a picture of imageSize lands in a box of size with fit (scale: the source's).
    static QRectF pictureRectIn(QSizeF box, QSize imageSize, Fit fit, double scale);
    static std::optional<RestPlan> planFor(QSizeF box, QSize imageSize, Fit fit, double scale, double ratio, bool clipped);
    QRectF pictureRectFor(QSize imageSize) const;
    double sourceScale() const;
    ImageLoader::CopyPlanner copyPlanner() const;
    // The planner of a copy for box, as planFor places a decoded picture in it.
    static ImageLoader::CopyPlanner plannerFor(QSize box, Fit fit, double scale, double ratio, bool clipped);
    // The copy of the picture made by its decode for the current box, when there is one.
    bool takeMadeCopy(const RestPlan &plan);
    bool hasBox() const;
    bool restCopyFits(const RestPlan &plan) const;
    std::optional<RestPlan> restPlanFor(QSize imageSize) const;
    // Whether the picture needs a scaled copy for the plan (one the same size is drawn as is).
    bool needsCopy(const RestPlan &plan) const { return plan.scaled != _imageSize; }
    void install(const QImage &image);
    void install(const QImage &image, RestCopy copy);
    void startLoad(ImageSource source, quint64 ticket);
    void requestRestCopy();

    std::optional<ImageSource> _source;
    QImage _image;
    QPixmap _pixmap;
    // Smooth-scaling a large decode costs whole frames, so the picture at rest is scaled for its
    // box on the image threads and then only copied; remade when the picture or the box changes.
    RestCopy _restCopy;
    std::optional<RestPlan> _copyPending;
    quint64 _copySerial = 0;
    QSize _imageSize;
    Fit _fit = Fit::cover;
    State _state = State::empty;
    double _zoom = 1.0;
    QTransform _transform;
    bool _clipped = true;
    quint64 _ticket = 0;
};
