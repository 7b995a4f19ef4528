#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QSlider;

// The settings page "导航字体设置": size and weight of the home navigation labels, with a preview.
// Edits stay on the page until the dialog's "确定" calls save().
class NavFontSettingsPanel final : public QWidget
{
    Q_OBJECT
public:
    // The sliders work in steps fine enough that a stored value shows unchanged.
    static constexpr int kScaleSteps = 10000; // per 1.0 of the size factor
    static constexpr int kWeightSteps = 10;   // per unit of weight

    explicit NavFontSettingsPanel(QString fontType, QWidget *parent = nullptr);

    QCoro::Task<> save();
    double sizeScale() const { return _sizeScale; }
    int weight() const { return _weight; }

private:
    void _onSizeChanged(double value);
    void _onWeightChanged(double value);

    void _load();
    void _rebuild();
    QWidget *_sliderSection(const QString &title, QSlider *slider, QLabel **sample, QLabel **sampleLatin);

    QString _fontType;
    double _sizeScale = 1.0;
    int _weight = 450;
    QSlider *_size = nullptr;
    QSlider *_weightSlider = nullptr;
    QList<QLabel *> _samples;      // "预览文字"
    QList<QLabel *> _samplesLatin; // "PREVIEW"
};
