/*
 * Builds a settings page with two pairs of mutually exclusive option buttons, one pair for display
 * mode and one for image size. Each pair is followed by a red warning that shows only while the
 * riskier choice is active. A click stores a string in _displayMode or _imageSize and calls
 * _rebuild, which restyles and checks all four buttons and toggles both warnings from those two
 * strings. The constructor first shows the member defaults, then starts _loadSettings, which
 * replaces the strings with the stored values once both loads return. Nothing is stored until save
 * is called.
 */
#include "features/settings/detail_image_settings_panel.h"

#include "provider/pic_look_display_settings.h"
#include "widgets/styled_dialog_styles.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes a wrapping rich-text label. The text is HTML-escaped before it goes into the div, so
// markup characters in it show as text. lineHeight becomes a CSS percentage (1.35 gives 135%), and
// the accessible name gets the plain text rather than the markup.
QLabel *note(const QString &text, const QString &color, double lineHeight, const QString &fontType, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("<div style=\"line-height:%1%;\">%2</div>").arg(int(lineHeight * 100)).arg(text.toHtmlEscaped()), parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    label->setFont(dialogFont(fontType, 12, QFont::Normal));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

// The selected style is filled dark with white, bolder text; the unselected one is white with a
// light border and a hover tint. The choice therefore shows in the look as well as in the checked
// flag.
QString chipStyle(bool selected)
{
    return selected ? QStringLiteral("QPushButton { min-height: 36px; padding: 8px 14px; border-radius: 8px;"
                                     " border: 1px solid #1A1A1A; background: #1A1A1A; color: white; font-weight: 600; }")
                    : QStringLiteral("QPushButton { min-height: 36px; padding: 8px 14px; border-radius: 8px;"
                                     " border: 1px solid #E0E0E0; background: white; color: #1A1A1A; font-weight: 500; }"
                                     "QPushButton:hover { background: #F5F5F7; }");
}

} // namespace

DetailImageSettingsPanel::DetailImageSettingsPanel(QString fontType, QWidget *parent)
    : QWidget(parent), _fontType(std::move(fontType))
{
    setObjectName(QStringLiteral("detailImageSettingsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 18, 28, 28);
    column->setSpacing(0);
    column->addWidget(note(QStringLiteral("设置修改后，必须重新进入作品详情才能生效。"), QStringLiteral("#8E8E93"), 1.35, _fontType, this));
    column->addSpacing(16);

    // These lambdas only set the string; _optionChip appends the _rebuild call after each of them.
    _smart = _optionChip(QStringLiteral("智能优化"), QStringLiteral("displayModeSmart"), [this] { _displayMode = QStringLiteral("smart"); });
    _original = _optionChip(QStringLiteral("原始画质"), QStringLiteral("displayModeOriginal"), [this] { _displayMode = QStringLiteral("original"); });
    column->addWidget(_settingBlock(QStringLiteral("图片质量"), {_smart, _original}));
    // The quality warning starts with no set visibility; _rebuild shows it only while original
    // quality is selected.
    _qualityWarning = note(QStringLiteral("加载未经压缩的原始图像文件，可呈现最佳画质效果。该模式对系统运行内存及处理器性能要求较高，硬件配置不足时可能导致应用程序响应迟缓或出现卡顿现象。"),
                           QStringLiteral("#E53935"), 1.5, _fontType, this);
    _qualityWarning->setObjectName(QStringLiteral("displayModeWarning"));
    _qualityWarning->setContentsMargins(0, 10, 0, 0);
    column->addWidget(_qualityWarning);
    column->addSpacing(18);

    _originalSize = _optionChip(QStringLiteral("原图尺寸"), QStringLiteral("imageSizeOriginal"), [this] { _imageSize = QStringLiteral("original"); });
    _fullscreen = _optionChip(QStringLiteral("全屏展示"), QStringLiteral("imageSizeFullscreen"), [this] { _imageSize = QStringLiteral("fullscreen"); });
    column->addWidget(_settingBlock(QStringLiteral("图片大小"), {_originalSize, _fullscreen}));
    _sizeWarning = note(QStringLiteral("全屏模式下，尺寸不够的图片会被等比例放大，可能会出现模糊、发虚的情况。"), QStringLiteral("#E53935"), 1.5, _fontType, this);
    _sizeWarning->setObjectName(QStringLiteral("imageSizeWarning"));
    _sizeWarning->setContentsMargins(0, 16, 0, 0);
    column->addWidget(_sizeWarning);
    column->addStretch(1);
    // Must run after all four chips and both warnings exist, because _rebuild uses every one of
    // them. This first pass shows the defaults "smart" and "original" until the stored values
    // arrive.
    _rebuild();
    // The panel is usable before the load finishes. A choice clicked in the meantime is replaced
    // when the loaded values are assigned.
    _loadSettings(); // not waited for
}

// Puts a title above a two-column grid, placing option i at row i / 2, column i % 2. Three options
// would fill (0,0), (0,1) and (1,0).
QWidget *DetailImageSettingsPanel::_settingBlock(const QString &title, const QList<QPushButton *> &options)
{
    auto *block = new QWidget(this);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *label = new QLabel(title, block);
    label->setFont(dialogFont(_fontType, 14, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: #1A1A1A; background: transparent;"));
    column->addWidget(label);
    // Two equal columns; an odd last option shares its row with an empty cell.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < options.size(); ++i)
        grid->addWidget(options[i], i / 2, i % 2);
    column->addLayout(grid);
    return block;
}

// Each click runs onTap and then _rebuild, so every chip and warning follows the strings right
// after any click.
QPushButton *DetailImageSettingsPanel::_optionChip(const QString &label, const QString &objectName, std::function<void()> onTap)
{
    auto *chip = new QPushButton(label, this);
    chip->setObjectName(objectName);
    chip->setAccessibleName(label);
    chip->setCursor(Qt::PointingHandCursor);
    // The chip that holds the setting is checked, so a screen reader tells which one is chosen.
    chip->setCheckable(true);
    chip->setFont(dialogFont(_fontType, 13, QFont::Medium));
    // onTap is moved into the connected lambda. Because the panel is the connection's context, the
    // connection ends when the panel is destroyed.
    connect(chip, &QPushButton::clicked, this, [this, onTap = std::move(onTap)] {
        onTap();
        _rebuild();
    });
    return chip;
}

// Reduces each string to a boolean through PicLookDisplaySettings, so any stored string selects
// exactly one chip of its pair. For example, when isOriginal is true and isFullscreenSize is
// false, _original and _originalSize are styled and checked, and only the quality warning shows.
void DetailImageSettingsPanel::_rebuild()
{
    const bool original = PicLookDisplaySettings::isOriginal(_displayMode);
    const bool fullscreen = PicLookDisplaySettings::isFullscreenSize(_imageSize);
    _smart->setStyleSheet(chipStyle(!original));
    _original->setStyleSheet(chipStyle(original));
    _originalSize->setStyleSheet(chipStyle(!fullscreen));
    _fullscreen->setStyleSheet(chipStyle(fullscreen));
    _smart->setChecked(!original);
    _original->setChecked(original);
    _originalSize->setChecked(!fullscreen);
    _fullscreen->setChecked(fullscreen);
    _qualityWarning->setVisible(original);
    _sizeWarning->setVisible(fullscreen);
}

QCoro::Task<> DetailImageSettingsPanel::_loadSettings()
{
    // The coroutine can outlive the panel across the two awaits, so members are written only if
    // the guard still points to a live panel.
    QPointer<DetailImageSettingsPanel> self(this);
    const QString mode = co_await PicLookDisplaySettings::load();
    const QString size = co_await PicLookDisplaySettings::loadImageSize();
    if (!self)
        co_return;
    _displayMode = mode;
    _imageSize = size;
    _rebuild();
}

// Both strings are copied before the first await, and no member is read after that. A click during
// the first save therefore does not change what the second save writes. The display mode is stored
// before the image size.
QCoro::Task<> DetailImageSettingsPanel::save()
{
    const QString mode = _displayMode;
    const QString size = _imageSize;
    co_await PicLookDisplaySettings::save(mode);
    co_await PicLookDisplaySettings::saveImageSize(size);
}
