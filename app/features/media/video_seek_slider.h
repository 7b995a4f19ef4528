#pragma once

#include <QSlider>

// The seek slider of the playback bar: a thin rounded track with a round thumb. A press anywhere
// on it starts a drag at that point (the thumb jumps there), so a click seeks as a drag does.
class VideoSeekSlider final : public QSlider
{
    Q_OBJECT
public:
    explicit VideoSeekSlider(QWidget *parent = nullptr);

    static constexpr double kTrackHeight = 3;
    static constexpr double kThumbRadius = 6;
    static constexpr double kOverlayRadius = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int valueAt(double x) const;
    double trackLeft() const { return kOverlayRadius; }
    double trackWidth() const { return qMax(1.0, width() - 2 * kOverlayRadius); }
};
