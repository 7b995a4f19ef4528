/*
 * Converts one shop type between its JSON map and ShopTypeEntry. Parsing reads four optional text
 * fields and rejects the record on a type error. Writing emits the same keys, with null for absent
 * fields, so parsing that output gives an equal entry.
 */
#include "data/shop_type_entry.h"

#include "data/record_fields.h"

std::optional<ShopTypeEntry> ShopTypeEntry::fromJson(const Json &map, QString *error)
{
    if (!map.is_object()) {
        if (error)
            *error = QStringLiteral("type_error shop_type element is %1, not a map").arg(QLatin1String(map.type_name()));
        return std::nullopt;
    }
    QString failure;
    ShopTypeEntry entry;
    entry.id = RecordFields::text(map, "id", &failure);
    entry.name = RecordFields::text(map, "name", &failure);
    entry.sort = RecordFields::text(map, "sort", &failure);
    entry.englishname = RecordFields::text(map, "englishname", &failure);
    // All four fields are read before this check, so the reason is the first mismatch among them.
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    return entry;
}

Json ShopTypeEntry::toJson() const
{
    auto field = [](const std::optional<QString> &v) { return v ? Json(toStd(*v)) : Json(nullptr); };
    Json out = Json::object();
    out["id"] = field(id);
    out["name"] = field(name);
    out["sort"] = field(sort);
    out["englishname"] = field(englishname);
    return out;
}
