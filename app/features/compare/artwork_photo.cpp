/*
 * Turns one photo into the JSON object the thumbnail wall takes: three size names, pixel width and
 * height, and list position.
 */
#include "features/compare/artwork_photo.h"

Json ArtworkPhoto::toWallMap() const
{
    Json map = Json::object();
    map["url2250"] = toStd(url2250);
    map["url1000"] = toStd(url1000);
    map["url100"] = toStd(url100);
    map["width"] = width;
    map["height"] = height;
    map["ordern"] = ordern;
    return map;
}
