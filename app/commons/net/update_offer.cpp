#include "commons/net/update_offer.h"

#include "commons/app_version.h"

std::optional<UpdateOffer> UpdateOffer::fromReply(const PostResult &reply)
{
    if (reply.isFailed() || !reply.json())
        return std::nullopt;
    const Json &object = *reply.json();
    const auto data = object.find("data");
    if (data == object.end() || !data->is_object())
        return std::nullopt;
    const QString version = jsonString(*data, "version_mac");
    if (version.isEmpty() || !AppVersion::isNewer(version))
        return std::nullopt;
    return UpdateOffer{version, jsonString(*data, "url"), jsonString(*data, "message")};
}
