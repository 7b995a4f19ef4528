#pragma once

#include <QWidget>

// The saturation/value plane of the accent picker as a control: a press or a drag picks the
// point under the pointer, the arrows move it (left and right the saturation, up and down the
// value, by 1 %, with Shift by 10 %), and the accessibility tree shows it as a slider whose
// description tells both values.
class SvPlaneControl final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kStep = 0.01;
    static constexpr double kLargeStep = 0.1;

    explicit SvPlaneControl(QWidget *parent = nullptr);

    double saturation() const { return _saturation; }
    double value() const { return _value; }
    // The hue the plane is drawn for.
    void setHue(double hue);
    // Moves the picked point without telling picked.
    void setSv(double saturation, double value);
    // Picks the point at a position local to the plane, clamped to it.
    void pickAt(QPointF position);

Q_SIGNALS:
    void picked(double saturation, double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void pick(double saturation, double value);
    void describe();

    double _hue = 0;
    double _saturation = 0;
    double _value = 1;
};
