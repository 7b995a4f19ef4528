#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>

// One work as the compare feature sees it. Ids keep their stored form (number or text) and are
// compared by their text, so 12 and "12" are one work; an absent id reads as "null".
struct ArtworkCompareItem
{
    Json id; // null when absent
    QString title;
    std::optional<QString> coverPath;

    // Any value; a non-map reads as an empty map.
    static ArtworkCompareItem fromListItem(const Json &item);
    // "product_id", else "id"; null when absent or when item is not a map.
    static Json workIdOf(const Json &item);
    static QString idTextOf(const Json &id);
    QString idText() const { return idTextOf(id); }

    bool operator==(const ArtworkCompareItem &) const = default;
};
