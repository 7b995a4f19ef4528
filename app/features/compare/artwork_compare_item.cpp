/*
 * Builds the compare feature's view of one list item. Each field is read from its first key, or
 * from its fallback key when the first is absent or holds null, and a non-map item yields only
 * null fields.
 */
#include "features/compare/artwork_compare_item.h"

namespace {

Json valueOf(const Json &map, const char *key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    // A missing key and a key holding null both come back as Json null, so firstPresent treats
    // them the same.
    return it == map.end() ? Json(nullptr) : *it;
}

Json firstPresent(const Json &map, const char *first, const char *second)
{
    Json value = valueOf(map, first);
    return value.is_null() ? valueOf(map, second) : value;
}

} // namespace

Json ArtworkCompareItem::workIdOf(const Json &item)
{
    return firstPresent(item, "product_id", "id");
}

QString ArtworkCompareItem::idTextOf(const Json &id)
{
    return id.is_null() ? QStringLiteral("null") : jsonText(id);
}

ArtworkCompareItem ArtworkCompareItem::fromListItem(const Json &item)
{
    ArtworkCompareItem out;
    out.id = workIdOf(item);
    const Json title = firstPresent(item, "product_name", "title");
    out.title = title.is_null() ? QString() : jsonText(title);
    // "_localCover" counts only when "_thumb" holds nothing at all.
    const Json cover = firstPresent(item, "_thumb", "_localCover");
    // A cover that is not a string, or is an empty string, leaves coverPath unset.
    if (cover.is_string() && !cover.get<std::string>().empty())
        out.coverPath = fromStd(cover.get<std::string>());
    return out;
}
