#pragma once

#include "commons/json_util.h"
#include "commons/ui/image_source.h"
#include "features/works/artwork_cover_helpers.h"

#include <optional>

class ArtWorkLayoutSettings;

// The covers of the server list screens: a work the shop has downloaded shows its local cover
// file and costs no image request; any other shows the server's address, resized to a width of
// 1000, when it is a web address. Work ids from the server reach local paths only through the
// shared path check of the cover lookup.
namespace QingNetCovers {

// Sets "_localCover" of every object item to the local cover of the work named by idKey (a path,
// or null). Items that are no objects are left as they are.
void attachLocalCovers(Json &items, const char *idKey, const ArtWorkLayoutSettings &layout, const QString &shopDir,
                       const LocalWorkIndex &index);

// The item's cover: its "_localCover" file, else the address under addressKey (trimmed, with the
// width-1000 resize query) when it is http(s), else none.
std::optional<ImageSource> coverOf(const Json &item, const char *addressKey);

} // namespace QingNetCovers
