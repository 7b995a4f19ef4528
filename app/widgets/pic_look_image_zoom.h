#pragma once

#include <QObject>
#include <QPointF>
#include <QTransform>

// The observable transformation of a zoomable image view: every setValue() notifies, also
// when the value is the same.
class PicLookTransformController final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const QTransform &value() const { return _value; }
    void setValue(const QTransform &value)
    {
        _value = value;
        Q_EMIT valueChanged(_value);
    }

Q_SIGNALS:
    void valueChanged(const QTransform &value);

private:
    QTransform _value;
};

// One zoom step of the viewer's buttons: ×1.25 in or ×0.8 out, kept between 0.5 and 15, about
// a focal point in view coordinates that stays over the same image point.
class PicLookImageZoom final
{
public:
    PicLookImageZoom() = delete;

    static constexpr double minScale = 0.5;
    static constexpr double maxScale = 15;

    // The larger of the two axis scales of a transformation.
    static double maxScaleOnAxis(const QTransform &transform);
    // Returns the scale after the step (unchanged when nothing was done). A change sets the
    // controller twice: once scaled, once moved back under the focal point.
    static double apply(PicLookTransformController &controller, QPointF focalPoint, bool zoomIn);
};
