#pragma once

#include <QPointF>
#include <QPointer>
#include <QTransform>
#include <QWidget>

class ImageView;
class PicLookTransformController;

// A photo that the user zooms and pans, shared by the viewer and the compare pane. The picture is
// the content (an ImageView filling the view) drawn under the transformation held by a
// PicLookTransformController, so buttons elsewhere can zoom it with PicLookImageZoom::apply.
// Dragging pans, the wheel and two-finger scrolling zoom about the pointer, and a pinch zooms
// where the platform delivers one; scales stay within 0.5 to 15 and a gesture never leaves the
// content outside the view. Every change of the transformation is announced.
class PicLookZoomableView final : public QWidget
{
    Q_OBJECT
public:
    // Without a controller the view keeps its own.
    explicit PicLookZoomableView(PicLookTransformController *controller = nullptr, QWidget *parent = nullptr);

    PicLookTransformController *controller() const { return _controller; }
    ImageView *content() const { return _content; }
    // The viewer draws beyond its bounds, the compare pane clips to its box.
    void setClipped(bool clipped);
    // The largest axis scale of the current transformation.
    double scale() const;
    QTransform transform() const;
    void resetTransform();

    // The view's own zoom step, also used for each wheel notch: exp(notches x this).
    static constexpr double kWheelNotchLog = 0.2;
    static constexpr double kPixelScrollDivisor = 200.0;

Q_SIGNALS:
    // Every change of the transformation, made here or by anyone holding the controller.
    void transformChanged(const QTransform &transform);
    // A scroll signal before the view zooms with it; a vertical delta below 0 is the wheel turned
    // forward (or two fingers moved up), which zooms in.
    void scrollSignal(QPointF delta);
    // A press and release without a drag.
    void tapped(QPointF position);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void zoomAbout(QPointF focal, double factor);
    void panBy(QPointF delta);
    // Keeps the gesture's result within the view: a content larger than the view covers it, a
    // smaller one stays inside it.
    QTransform clamped(const QTransform &transform) const;

    QPointer<PicLookTransformController> _controller;
    ImageView *_content = nullptr;
    QPointF _pressAt;
    QPointF _lastDragAt;
    bool _pressed = false;
    bool _dragging = false;
};
