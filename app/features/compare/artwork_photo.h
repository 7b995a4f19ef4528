#pragma once

#include "commons/json_util.h"

#include <QString>

// One photo of a work as the compare pane shows it: the names of its three stored sizes, its
// pixel size from the catalogue and its place in the pane's list.
struct ArtworkPhoto
{
    QString url2250;
    QString url1000;
    QString url100;
    double width = 1000;
    double height = 1000;
    int ordern = 0;

    // The item form the thumbnail wall takes.
    Json toWallMap() const;
};
