/*
 * Converts the home reply's VR entry between its JSON map and VrEntity. Each of the five keys must
 * be text, null or missing; any other type rejects the entry with the first type error. Writing
 * puts null wherever a field is absent.
 */
#include "data/vr_entity.h"

#include "data/record_fields.h"

std::optional<VrEntity> VrEntity::fromJson(const Json &map, QString *error)
{
    if (!map.is_object()) {
        if (error)
            *error = QStringLiteral("type_error vr entry is %1, not a map").arg(QLatin1String(map.type_name()));
        return std::nullopt;
    }
    QString failure;
    VrEntity entry;
    entry.name_vr = RecordFields::text(map, "name_vr", &failure);
    entry.name_vr_e = RecordFields::text(map, "name_vr_e", &failure);
    // The show flag is read as text, so a numeric 1 here is a type error rather than a flag.
    entry.vr_isshow = RecordFields::text(map, "vr_isshow", &failure);
    entry.vr_url = RecordFields::text(map, "vr_url", &failure);
    entry.vr_color = RecordFields::text(map, "vr_color", &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    return entry;
}

Json VrEntity::toJson() const
{
    auto field = [](const std::optional<QString> &v) { return v ? Json(toStd(*v)) : Json(nullptr); };
    Json out = Json::object();
    out["name_vr"] = field(name_vr);
    out["name_vr_e"] = field(name_vr_e);
    out["vr_isshow"] = field(vr_isshow);
    out["vr_url"] = field(vr_url);
    out["vr_color"] = field(vr_color);
    return out;
}
