/*
 * Builds a page with two sliders, one for the font size factor and one for font weight, each under
 * a heading with a Chinese and a Latin preview label. The sliders work in integer steps of
 * kScaleSteps and kWeightSteps, and their handlers divide positions back into _sizeScale and
 * _weight. Every change goes through _rebuild, which places both handles from those values with
 * signals blocked and then resizes and reweights all preview labels. The constructor reads the
 * stored preferences synchronously; save writes them back only when called.
 */
#include "features/settings/nav_font_settings_panel.h"

#include "provider/nav_font_settings.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Slider bounds: the size factor runs from 0.75 to 1.35 and the weight from 200 to 800. _rebuild
// clamps the values to these ranges only when placing the handles.
constexpr double kMinScale = 0.75;
constexpr double kMaxScale = 1.35;
constexpr int kMinWeight = 200;
constexpr int kMaxWeight = 800;

const char *kSliderStyle =
    "QSlider::groove:horizontal { height: 3px; background: #E0E0E0; border-radius: 1px; }"
    "QSlider::sub-page:horizontal { background: #1A1A1A; border-radius: 1px; }"
    "QSlider::handle:horizontal { background: #1A1A1A; width: 14px; height: 14px; margin: -6px 0; border-radius: 7px; }";

// A single step of 1 is the finest position: 1/10000 of the size factor or 1/10 of a weight unit.
QSlider *slider(const QString &objectName, const QString &accessibleName, int min, int max, QWidget *parent)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(objectName);
    s->setAccessibleName(accessibleName);
    s->setRange(min, max);
    s->setSingleStep(1);
    s->setStyleSheet(QString::fromLatin1(kSliderStyle));
    return s;
}

} // namespace

NavFontSettingsPanel::NavFontSettingsPanel(QString fontType, QWidget *parent)
    : QWidget(parent), _fontType(std::move(fontType))
{
    setObjectName(QStringLiteral("navFontSettingsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 18, 28, 28);
    column->setSpacing(0);
    auto *note = new QLabel(QStringLiteral("点击确定后保存生效，居左与居中导航共用。"), this);
    note->setFont(dialogFont(_fontType, 12, QFont::Normal));
    note->setStyleSheet(QStringLiteral("color: #8E8E93; background: transparent;"));
    column->addWidget(note);
    column->addSpacing(20);

    // The range is 7500 to 13500; a position of 11250 reaches _onSizeChanged as a factor of 1.125.
    _size = slider(QStringLiteral("navFontSizeSlider"), QStringLiteral("字体大小"), int(std::lround(kMinScale * kScaleSteps)),
                   int(std::lround(kMaxScale * kScaleSteps)), this);
    connect(_size, &QSlider::valueChanged, this, [this](int value) { _onSizeChanged(double(value) / kScaleSteps); });
    // The range is 2000 to 8000; a position of 4537 reaches _onWeightChanged as 453.7.
    _weightSlider = slider(QStringLiteral("navFontWeightSlider"), QStringLiteral("字体粗细"), kMinWeight * kWeightSteps,
                           kMaxWeight * kWeightSteps, this);
    connect(_weightSlider, &QSlider::valueChanged, this, [this](int value) { _onWeightChanged(double(value) / kWeightSteps); });

    // Both sections write into the same two pointers and keep their labels in _samples and
    // _samplesLatin, so these locals serve only as out-parameters.
    QLabel *sample = nullptr;
    QLabel *latin = nullptr;
    column->addWidget(_sliderSection(QStringLiteral("字体大小"), _size, &sample, &latin));
    column->addSpacing(40);
    column->addWidget(_sliderSection(QStringLiteral("字体粗细"), _weightSlider, &sample, &latin));
    column->addStretch(1);
    // Runs last because _rebuild walks both sample lists and sets both sliders.
    _load();
}

// Builds a heading row with the title on the left and the two preview labels on the right, with
// the slider below it. Every preview label is appended to its list, so _rebuild styles the
// previews of both sections alike.
QWidget *NavFontSettingsPanel::_sliderSection(const QString &title, QSlider *control, QLabel **sample, QLabel **sampleLatin)
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *head = new QWidget(section);
    head->setFixedHeight(30); // the preview at its largest
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, head);
    label->setFont(dialogFont(_fontType, 14, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: #1A1A1A; background: transparent;"));
    row->addWidget(label);
    row->addStretch(1);
    *sample = new QLabel(QStringLiteral("预览文字"), head);
    (*sample)->setObjectName(QStringLiteral("navFontPreview"));
    (*sample)->setStyleSheet(QStringLiteral("color: #1A1A1A; background: transparent;"));
    *sampleLatin = new QLabel(QStringLiteral("PREVIEW"), head);
    (*sampleLatin)->setStyleSheet(QStringLiteral("color: #3C3C43; background: transparent;"));
    row->addWidget(*sample, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(*sampleLatin, 0, Qt::AlignVCenter);
    _samples.append(*sample);
    _samplesLatin.append(*sampleLatin);
    column->addWidget(head);
    column->addWidget(control);
    return section;
}

void NavFontSettingsPanel::_load()
{
    // Stored values are taken as they are. Only the handle positions are clamped, so the previews
    // and save use the stored numbers even when they fall outside the slider range.
    const NavFontPrefs prefs = NavFontSettings::load();
    _sizeScale = prefs.sizeScale;
    _weight = prefs.weight;
    _rebuild();
}

void NavFontSettingsPanel::_onSizeChanged(double value)
{
    _sizeScale = value;
    _rebuild();
}

void NavFontSettingsPanel::_onWeightChanged(double value)
{
    // Rounds to a whole weight (453.7 becomes 454). The slider itself keeps its fractional
    // position.
    _weight = int(std::lround(value));
    _rebuild();
}

void NavFontSettingsPanel::_rebuild()
{
    {
        // Blocking signals keeps the setValue calls below from re-entering the change handlers and
        // calling _rebuild recursively.
        const QSignalBlocker sizeBlocker(_size);
        const QSignalBlocker weightBlocker(_weightSlider);
        const double scale = std::clamp(_sizeScale, kMinScale, kMaxScale);
        // The size handle is always set from the clamped factor. A stored 1.5 puts it at 13500
        // while _sizeScale stays 1.5.
        _size->setValue(int(std::lround(scale * kScaleSteps)));
        // Keep a fractional position the user dragged to; only move when the weight differs.
        const int weight = std::clamp(_weight, kMinWeight, kMaxWeight);
        if (std::lround(double(_weightSlider->value()) / kWeightSteps) != weight)
            _weightSlider->setValue(weight * kWeightSteps);
    }
    for (QLabel *sample : _samples) {
        QFont font = dialogFont(_fontType, 18, QFont::Normal);
        // The pixel size is the base size times the factor, rounded and at least 1. A factor of
        // 1.125 gives 20 px here and 16 px for the 14 px Latin sample.
        font.setPixelSize(qMax(1, int(std::lround(18 * _sizeScale))));
        sample->setFont(NavFontSettings::withWeight(font, _weight));
    }
    for (QLabel *sample : _samplesLatin) {
        QFont font = dialogFont(_fontType, 14, QFont::Normal);
        font.setPixelSize(qMax(1, int(std::lround(14 * _sizeScale))));
        sample->setFont(NavFontSettings::withWeight(font, _weight));
    }
}

QCoro::Task<> NavFontSettingsPanel::save()
{
    // The write is synchronous, so the task completes as soon as it is awaited.
    NavFontSettings::savePrefs(_weight, _sizeScale);
    co_return;
}
