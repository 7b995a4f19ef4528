#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

class PicLookBackdrop;

// The rounded clip with a blurred backdrop behind every chrome control. It blurs the picture
// that its backdrop publishes (PicLookBackdrop) for the part it covers and keeps the result until
// that picture or its own place changes; over a video or with no picture it draws nothing, so
// the control's own translucent fill shows the plain backdrop. A cross-fade's two photos are
// blurred once each and blended per frame, as the surface blends them.
class PicLookFrostedChip : public QWidget
{
    Q_OBJECT
public:
    struct Radii
    {
        double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
        static Radii all(double r) { return {r, r, r, r}; }
    };

    // child (may be null) fills the chip; sigma is the blur's standard deviation.
    PicLookFrostedChip(QWidget *child, Radii borderRadius, double sigma = 22, QWidget *parent = nullptr);

    const Radii &borderRadius() const { return _radii; }
    void setBorderRadius(Radii radii);
    double sigma() const { return _sigma; }
    void setSigma(double sigma);
    QWidget *child() const { return _child; }
    // The chip's clip in its own coordinates.
    QPainterPath clipPath() const;
    // True when the last paint drew a blurred picture (false: plain, no backdrop picture).
    bool blurredLastPaint() const { return _blurredLastPaint; }

    static QPainterPath roundedPath(const QRectF &rect, const Radii &radii);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Draws the blurred backdrop inside the clip; subclasses paint over it.
    void paintFrosted(QPainter &painter);

private:
    // One published layer blurred for this chip's place, in its rounded shape.
    struct BlurredLayer
    {
        qint64 imageKey = 0;
        QRect area;
        QSize pixels;
        QImage shaped;
    };

    void followBackdrop();
    void dropCaches();
    QImage clippedToShape(const QImage &blurred);
    const QImage &blurredLayer(const QImage &image, const QRect &area, double scale, std::vector<BlurredLayer> &kept);
    const QImage &shapeMask();

    QWidget *_child = nullptr;
    Radii _radii;
    double _sigma;
    QPointer<PicLookBackdrop> _backdrop;
    std::vector<BlurredLayer> _layers;
    QImage _shapeMask;
    bool _blurredLastPaint = false;
};
