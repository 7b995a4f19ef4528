#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <vector>

// One cover of a media page: the record's id and title as stored (JSON values, never changed) and
// the name of its 1000 px cover file.
struct MediaItem
{
    Json id;
    QString url1000;
    Json title;
};

// A page's grid cells: items, then empty cells up to a whole number of rows.
using MediaCells = std::vector<std::optional<MediaItem>>;
