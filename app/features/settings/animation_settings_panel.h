#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;

// The settings page "动效设置": one switch "开启动效" that is stored and applied at once.
class AnimationSettingsPanel final : public QWidget
{
    Q_OBJECT
public:
    explicit AnimationSettingsPanel(QString fontType, QWidget *parent = nullptr);

    bool enabled() const { return _enabled; }

private:
    // The switch's change handler: shows the value, then stores and publishes it.
    void _onChanged(bool value);

    void _load();
    void _rebuild();

    QString _fontType;
    bool _enabled = true;
    QCheckBox *_switch = nullptr;
};
