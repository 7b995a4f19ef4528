#pragma once

#include "features/settings/settings_nav_icon_painter.h"

#include <QWidget>

// A sidebar icon of the settings dialog, drawn by SettingsNavIconPainter in a box of size × size.
class SettingsNavIcon final : public QWidget
{
    Q_OBJECT
public:
    SettingsNavIcon(SettingsNavIconKind kind, QColor color, int size = 20, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    const SettingsNavIconPainter &painter() const { return _painter; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsNavIconPainter _painter;
};
