#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A turning arc shown centred while a list loads; it only turns while shown.
class DownloadSpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadSpinner(QWidget *parent = nullptr);
    // The ring's diameter, stroke and colour (32, 3 and white unless told).
    void setRing(int side, double stroke, const QColor &color);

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
    int _side = 32;
    double _stroke = 3;
    QColor _color = Qt::white;
};
