#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>

// One shop type: a works category that the home menus offer as a "recommend" menu.
struct ShopTypeEntry
{
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> sort; // the works type number its menu opens, as text
    std::optional<QString> englishname;

    // Each of "id", "name", "sort", "englishname" must be text, null or missing; anything else
    // (a number, or a map that is not an object) gives no record and, when asked, the reason.
    static std::optional<ShopTypeEntry> fromJson(const Json &map, QString *error = nullptr);
    // {"id", "name", "sort", "englishname"} in this order, null for an absent field.
    Json toJson() const;

    bool operator==(const ShopTypeEntry &) const = default;
};
