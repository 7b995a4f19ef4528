/*
 * Gives center a translucent light bar, white hover, dark text and a 60 corner radius; left gets a
 * translucent dark, square bar with white text.
 */
#include "features/home/menu_config.h"

MenuConfig MenuConfig::getMenuConfig(MenuType type)
{
    if (type == MenuType::center) {
        QColor light(245, 245, 245);
        light.setAlphaF(0.32);
        return {light, QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFF222222), 60};
    }
    return {QColor::fromRgba(0x66333333), QColor::fromRgba(0x66333333), QColor::fromRgba(0xFFFFFFFF), 0};
}
