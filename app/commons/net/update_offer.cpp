/*
 * Walks the reply step by step, returning nullopt at each check that fails: a failed or non-object
 * reply, a missing or non-object data, or an empty or not-newer version.
 */
#include "commons/net/update_offer.h"

#include "commons/app_version.h"
#include "commons/shown_text.h"

std::optional<UpdateOffer> UpdateOffer::fromReply(const PostResult &reply)
{
    if (reply.isFailed() || !reply.json())
        return std::nullopt;
    const Json &object = *reply.json();
    const auto data = object.find("data");
    if (data == object.end() || !data->is_object())
        return std::nullopt;
    // Shown texts, converted only as far as the prompt shows them.
    const QString version = shownJsonString(*data, "version_mac");
    if (version.isEmpty() || !AppVersion::isNewer(version))
        return std::nullopt;
    // The url is taken as plain text, while version and message go through shownJsonString.
    return UpdateOffer{version, jsonString(*data, "url"), shownJsonString(*data, "message")};
}
