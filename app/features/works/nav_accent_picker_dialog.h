#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QFrame;
class QSlider;
class SvPlaneControl;

// The modal accent-colour picker: a saturation/value plane, a hue strip and a hexadecimal
// field. It covers the window; a tap outside its card closes it without a result. The plane and
// the strip are keyboard controls too: Tab reaches them and the arrows move the picked colour.
class NavAccentPickerDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPlaneWidth = 240;
    static constexpr int kPlaneHeight = 180;
    static constexpr int kStripWidth = 22;

    struct Hsv
    {
        double hue = 0;        // 0..360
        double saturation = 0; // 0..1
        double value = 1;      // 0..1
    };

    // Opens the picker over host's window; yields the chosen colour, nothing when cancelled.
    static QCoro::Task<std::optional<QColor>> open(QWidget *host, QColor start);

    NavAccentPickerDialog(QColor start, std::function<void(std::optional<QColor>)> onDone, QWidget *window);

    Hsv hsv() const { return _hsv; }
    QColor color() const;
    static QColor colorOf(Hsv hsv);
    static Hsv hsvOf(const QColor &color);

    // Pointer positions local to the plane and the strip.
    void applySv(QPointF position);
    void applyHue(QPointF position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void syncHexField();
    void commitHexFromField();
    void finish(std::optional<QColor> result);
    void paintStrip(QWidget *strip);
    void onHueChanged();
    void onSvPicked(double saturation, double value);
    // Shows _hsv on the plane and the strip.
    void showHsv();

    Hsv _hsv;
    QFrame *_card = nullptr;
    SvPlaneControl *_plane = nullptr;
    QSlider *_strip = nullptr;
    QLineEdit *_hexCtrl = nullptr;
    std::function<void(std::optional<QColor>)> _onDone;
    bool _done = false;
};
