#pragma once

#include "commons/json_util.h"
#include "commons/ui/image_source.h"

#include <QHash>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ArtWorkLayoutSettings;
class ArtworkGridCover;

// Work records known locally, by id text, exactly as decoded from the catalogue files.
using LocalWorkIndex = QHash<QString, Json>;

// Decode side of grid thumbnails in physical pixels (320..2000): about twice a cell's width.
int artworkListThumbDecodeMaxSide(int columns, double devicePixelRatio, double screenWidth);

// The cover component of a grid card (a new widget the caller places).
ArtworkGridCover *artworkGridCover(const std::optional<ImageSource> &source, double coverW, double coverH,
                                   double scale = 1.0, bool animate = true);

// Pads list with nulls up to a multiple of n (n above 0); changes it in place.
Json &dealArrayN(Json &list, int n);

// "<shop>/imagedatas/<id>/<name>" of the first of the two files that exists, else nullopt. Ids
// and names pass the shared path check; a refused one is never looked for.
std::optional<QString> resolveWorkThumbPath(const QString &fileName, const QString &fallbackName,
                                            const QString &shopDir, const QString &workId);

// The work's local "1000_" cover file for the layout's aspect, or nullopt. A null id gives nullopt.
std::optional<QString> resolveLocalWorkCover(const ArtWorkLayoutSettings &settings, const QString &shopDir,
                                             const Json &workId, const LocalWorkIndex &index);

// The records of every "*images.dat" file in dir that carry an id and a cover name; the first of
// an id wins, files in name order. Unreadable files are skipped.
QCoro::Task<LocalWorkIndex> loadLocalWorkIndex(QString dir);

// The address with the image service's resize query for a width of 1000.
QString artworkNetworkCoverUrl(const QString &address);
