#pragma once

#include "commons/net/post_result.h"

#include <QString>
#include <optional>

// What an update-check reply offers: present only when the reply decodes as a JSON object whose
// `data.version_mac` is a non-empty version newer than this build's.
struct UpdateOffer
{
    QString version;
    QString url;     // "" when the reply names none
    QString message; // "" when the reply names none

    static std::optional<UpdateOffer> fromReply(const PostResult &reply);
};
