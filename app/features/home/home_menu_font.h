#pragma once

#include <QFont>
#include <QString>
#include <optional>

// The font of the home menus' labels and cells: font type "1" keeps the platform's default
// family, any other value takes the display family; navigation labels add the navigation weight.
class HomeMenuFont final
{
public:
    HomeMenuFont() = delete;

    static QFont of(const QString &fontType, double pixelSize, std::optional<int> navWeight = std::nullopt);
};
