#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A turning arc shown centred while something loads (a list, a video, the cache figures); it
// only turns while shown.
class LoadingSpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingSpinner(QWidget *parent = nullptr);
    // The ring's diameter, stroke and colour (32, 3 and white unless told).
    void setRing(double side, double stroke, const QColor &color);
    // How often the ring moves on and by how many degrees (50 ms and 30 unless told).
    void setPace(int intervalMs, int stepDegrees);

    // Where the ring is drawn, and the area a turn repaints.
    QRectF circle() const;
    QRect ringArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _turn;
    int _angle = 0;
    int _step = 30;
    double _side = 32;
    double _stroke = 3;
    QColor _color = Qt::white;
};
