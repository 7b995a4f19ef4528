#pragma once

#include "commons/json_util.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Asks the host to rewrite a local image file in the sRGB colour space (channel
// "kestrova/image_srgb"). The host leaves a file that already is sRGB untouched. A host without
// the channel counts as a failed conversion; nothing here ever fails a caller.
class ImageSrgbNormalizer final
{
public:
    ImageSrgbNormalizer() = delete;

    static const QString channelName;

    // True when the host reports the file as sRGB afterwards. Tried on every call.
    static QCoro::Task<bool> normalizeFile(QString path);
    // normalizeFile for a download still under its partial name, just written: whether it is sent
    // is decided by the name it will take (finalPath); the file converted is partialPath.
    static QCoro::Task<bool> normalizeDownload(QString partialPath, QString finalPath);
    // At most once per path and process: true only when this call changed the file (its
    // modification time or length).
    static QCoro::Task<bool> ensureNormalized(QString path);
    // Runs ensureNormalized over the distinct paths with up to four at a time; gives the paths
    // whose file changed, in the order the conversions finished.
    static QCoro::Task<QStringList> ensureNormalizedMany(QStringList paths);
    // Whether a conversion of this file is running now; the host writes its temporary copy
    // beside the file meanwhile.
    static bool isConverting(const QString &path);
    // The file that a host temporary copy (".srgb_<id>_<file name>") is made for, as a name in
    // the same folder; empty when the name is no such copy.
    static QString convertedFileOfTemporary(const QString &fileName);

    // The trimmed "_thumb" texts of the maps in a works list, in order, duplicates kept.
    static QStringList thumbPathsFromListItems(const Json &items);

private:
    static bool _looksLikeRasterImage(const QString &path);
};
