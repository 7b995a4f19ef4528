#pragma once

#include "commons/ui/image_source.h"

#include <QString>
#include <optional>

// What a compare cover shows for a work's cover: a local file when it exists, the address of a
// cover only the server holds, else nothing (the grey square).
std::optional<ImageSource> artworkCompareCoverSource(const std::optional<QString> &coverPath);
