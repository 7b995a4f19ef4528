/*
 * Shows one labelled switch that mirrors the stored animation setting. _enabled holds the value,
 * _rebuild copies it onto the switch without signals, and only a change made through the switch
 * reaches _onChanged, which stores it.
 */
#include "features/settings/animation_settings_panel.h"

#include "provider/animation_effect_settings.h"
#include "features/settings/settings_switch.h"
#include "widgets/styled_dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

AnimationSettingsPanel::AnimationSettingsPanel(QString fontType, QWidget *parent)
    : QWidget(parent), _fontType(std::move(fontType))
{
    setObjectName(QStringLiteral("animationSettingsPanel"));
    auto *title = new QLabel(QStringLiteral("开启动效"), this);
    title->setFont(dialogFont(_fontType, 14, QFont::Medium));
    title->setStyleSheet(QStringLiteral("color: #1A1A1A; background: transparent;"));
    auto *hint = new QLabel(QStringLiteral("关闭后界面将不再播放过渡动画。"), this);
    hint->setFont(dialogFont(_fontType, 12, QFont::Normal));
    hint->setStyleSheet(QStringLiteral("color: #8E8E93; background: transparent;"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title);
    texts->addWidget(hint);

    _switch = new SettingsSwitch(this);
    _switch->setObjectName(QStringLiteral("animationSwitch"));
    _switch->setAccessibleName(QStringLiteral("开启动效"));
    // Every user toggle stores the new value at once. There is no confirm step on this page.
    connect(_switch, &QCheckBox::toggled, this, &AnimationSettingsPanel::_onChanged);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 14, 0, 14);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(_switch, 0, Qt::AlignRight | Qt::AlignVCenter);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 18, 28, 28);
    column->addLayout(row);
    column->addStretch(1);
    // The switch first shows the default (on), then the stored value.
    _rebuild();
    _load();
}

void AnimationSettingsPanel::_load()
{
    _enabled = AnimationEffectSettings::loadEnabled();
    _rebuild();
}

void AnimationSettingsPanel::_onChanged(bool value)
{
    _enabled = value;
    _rebuild();
    // The switch already shows the value when it is saved. _rebuild's setChecked fires no signal,
    // so the save runs once.
    AnimationEffectSettings::saveEnabled(value);
}

void AnimationSettingsPanel::_rebuild()
{
    // Without the blocker, setting the state here would re-enter _onChanged and save the loaded
    // value back.
    const QSignalBlocker blocker(_switch);
    _switch->setChecked(_enabled);
}
