/*
 * Picks a compare cover's source: a web address loads from the network, an existing local file
 * from disk, and anything else gives none.
 */
#include "features/compare/artwork_compare_cover.h"

#include "commons/ui/image_loader.h"

#include <QFileInfo>

std::optional<ImageSource> artworkCompareCoverSource(const std::optional<QString> &coverPath)
{
    if (!coverPath || coverPath->isEmpty())
        return std::nullopt;
    if (ImageLoader::isWebAddress(*coverPath))
        return ImageSource::network(*coverPath);
    if (QFileInfo(*coverPath).isFile())
        return ImageSource::file(*coverPath);
    return std::nullopt;
}
