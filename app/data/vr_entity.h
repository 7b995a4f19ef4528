#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>

// The VR entry of the home menu as the server's home reply carries it.
struct VrEntity
{
    std::optional<QString> name_vr;
    std::optional<QString> name_vr_e;
    std::optional<QString> vr_isshow; // show flag as text, such as "1"
    std::optional<QString> vr_url;
    std::optional<QString> vr_color; // read, not used

    // Each key must be text, null or missing; otherwise no record and *error says why.
    static std::optional<VrEntity> fromJson(const Json &map, QString *error = nullptr);
    Json toJson() const;
};
