#pragma once

#include "commons/json_util.h"
#include "commons/ui/image_source.h"

#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

// Which file of an entry's photo serves which use, and under which image-cache key: the large
// "2250_" file decoded screen-sized or whole, and the un-prefixed full-quality file while zoomed
// in. Every stored name passes the shared path check first; a refused one counts as a missing
// file and is logged once (WARN "image").
class PicLookImageTiers final
{
public:
    static constexpr qint64 kCacheBytesWhileOpen = 293'601'280; // 280 MiB
    static constexpr int kCacheCountWhileOpen = 180;
    static constexpr QSize kDefaultDecodeCap{1920, 1080};
    static constexpr int kMaxDecodeSide = 8192;
    static constexpr QSize kStripThumbBox{144, 144};
    static constexpr QSize kWallThumbBox{1000, 1000};

    PicLookImageTiers() = default;
    PicLookImageTiers(QString shopDir, QString dataFile, QString idText);

    bool hasShopDir() const { return !_shopDir.isEmpty(); }
    const QString &shopDir() const { return _shopDir; }

    static bool isVideoEntry(const QList<Json> &photos, int i);
    // The entry-folder path of photo i's large file; none outside the list, for "failed", an
    // application asset ("images/…") or a refused name.
    std::optional<QString> bigImageFilePath(const QList<Json> &photos, int i) const;
    // The un-prefixed file beside the large one when it exists, else the large file (or empty).
    // Only the file-name part of the path changes.
    QString resolveBestQualityFileForIndex(const QList<Json> &photos, int i) const;
    // A strip or wall thumbnail's path: a non-empty name that is not an asset, in the entry folder.
    std::optional<QString> detailThumbFilePath(const Json &name) const;
    std::optional<QString> entryFile(const QString &name) const;

    // The application window's size in physical pixels, 1920 x 1080 without one, each side
    // within 1..8192.
    static QSize bigImageDecodeCapPx(const QWidget *view);
    // A ratio that is not above 0 counts as 1.
    static double usableRatio(double devicePixelRatio);

    static ImageSource raw2250ImageProvider(const QString &file);
    static ImageSource bigImageProvider(const QString &file, double devicePixelRatio, QSize cap);
    static ImageSource originalImageProvider(const QString &bestQualityFile, double devicePixelRatio);

private:
    QString _shopDir;
    QString _dataFile;
    QString _idText;
    mutable QSet<QString> _refusedLogged;
};
