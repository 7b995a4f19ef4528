#pragma once

#include <QColor>

enum class MenuType { center, left };

// The colours and corner of the centre and left home menus' bar.
struct MenuConfig
{
    QColor barColor;
    QColor hoverColor;
    QColor textColor;
    double cornerRadius = 0;

    // The centre configuration for center, the normal one otherwise.
    static MenuConfig getMenuConfig(MenuType type);

    bool operator==(const MenuConfig &) const = default;
};
