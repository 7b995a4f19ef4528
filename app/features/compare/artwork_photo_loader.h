#pragma once

#include "features/compare/artwork_photo.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// Reads the photos of one work from the shop's details file ("-6imagesDetails.dat"). Anything
// missing or malformed gives an empty list; the backup-aware reader logs its own troubles.
class ArtworkPhotoLoader final
{
public:
    ArtworkPhotoLoader() = delete;

    static inline const QString kDetailsFile = QStringLiteral("-6imagesDetails.dat");

    static QCoro::Task<QList<ArtworkPhoto>> load(QString shopDir, Json workId);
    // The photos of the entry whose id matches workId by value or by text, from a decoded file.
    static QList<ArtworkPhoto> photosOf(const Json &entries, const Json &workId);
    // A catalogue size: a number above 0, or a text that parses to one after trimming; else 1000.
    static double sizeOf(const Json &value);
};
