/*
 * Prepares and picks the covers of server list items. attachLocalCovers runs first over the array
 * and writes each object's "_localCover" from resolveLocalWorkCover. coverOf later prefers that
 * file over the item's web address and returns nothing when neither is usable.
 */
#include "features/lists/qing_net_covers.h"

#include "commons/ui/image_loader.h"
#include "features/works/art_work_layout_settings.h"
#include "features/lists/qingdan_result.h"

namespace QingNetCovers {

void attachLocalCovers(Json &items, const char *idKey, const ArtWorkLayoutSettings &layout, const QString &shopDir,
                       const LocalWorkIndex &index)
{
    if (!items.is_array())
        return;
    for (Json &item : items) {
        if (!item.is_object())
            continue;
        const std::optional<QString> cover =
            resolveLocalWorkCover(layout, shopDir, item.value(idKey, Json()), index);
        // Writes null when no local cover is found, so a value left from an earlier pass is
        // cleared.
        item["_localCover"] = cover ? Json(toStd(*cover)) : Json();
    }
}

std::optional<ImageSource> coverOf(const Json &item, const char *addressKey)
{
    if (!item.is_object())
        return std::nullopt;
    const QString local = jsonString(item, "_localCover");
    if (!local.isEmpty())
        return ImageSource::file(local);
    const QString address = QingdanResult::textOf(item, addressKey).trimmed();
    // Empty or non-web addresses give no cover, so the caller falls back to its placeholder.
    if (address.isEmpty() || !ImageLoader::isWebAddress(address))
        return std::nullopt;
    return ImageSource::network(artworkNetworkCoverUrl(address));
}

} // namespace QingNetCovers
