/*
 * Holds one entry's shop dir, data file and id, and turns photo-list entries into paths in the
 * entry folder through PicLookEntryGatherer::entryPath. From those paths it builds ImageSource
 * descriptions for three decode tiers: the raw large file at ratio 1, the large file resized to a
 * screen-sized cap, and the best-quality file at the device ratio. The mutable set lets const
 * lookups log each refused name only once per instance.
 */
#include "features/viewer/pic_look_image_tiers.h"

#include "commons/storage/app_logger.h"
#include "sync/media_naming.h"
#include "features/viewer/pic_look_entry_gatherer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

PicLookImageTiers::PicLookImageTiers(QString shopDir, QString dataFile, QString idText)
    : _shopDir(std::move(shopDir)), _dataFile(std::move(dataFile)), _idText(std::move(idText))
{
}

// The value is compared as text, so both 1 and "1" mark a video; an index outside the list is
// never a video.
bool PicLookImageTiers::isVideoEntry(const QList<Json> &photos, int i)
{
    if (i < 0 || i >= photos.size())
        return false;
    const Json &entry = photos[i];
    const auto it = entry.find("isvideo");
    return it != entry.end() && jsonText(*it) == u"1";
}

// An empty shop dir or name returns nothing without logging.
std::optional<QString> PicLookImageTiers::entryFile(const QString &name) const
{
    if (_shopDir.isEmpty() || name.isEmpty())
        return std::nullopt;
    std::optional<QString> path = PicLookEntryGatherer::entryPath(_shopDir, _dataFile, _idText, name);
    if (!path && !_refusedLogged.contains(name)) {
        _refusedLogged.insert(name);
        AppLogger::warn(QStringLiteral("image"),
                        QStringLiteral("piclook_name_refused id=%1 name=%2").arg(_idText, name));
    }
    return path;
}

std::optional<QString> PicLookImageTiers::bigImageFilePath(const QList<Json> &photos, int i) const
{
    if (i < 0 || i >= photos.size())
        return std::nullopt;
    const auto it = photos[i].find("url2250");
    if (it == photos[i].end() || !it->is_string())
        return std::nullopt;
    const QString name = fromStd(it->get<std::string>());
    // "failed" entries and application assets are never looked up in the entry folder.
    if (name == u"failed" || name.startsWith(u"images/"))
        return std::nullopt;
    return entryFile(name);
}

QString PicLookImageTiers::resolveBestQualityFileForIndex(const QList<Json> &photos, int i) const
{
    const std::optional<QString> large = bigImageFilePath(photos, i);
    if (!large || large->isEmpty())
        return {};
    // A missing large file still returns its path.
    if (!QFileInfo(*large).isFile())
        return *large;
    // bigImageFilePath already checked that url2250 is a string.
    const QString name = fromStd(photos[i]["url2250"].get<std::string>());
    if (!name.startsWith(MediaNaming::kPrefix2250))
        return *large;
    // Only the file's own name loses its prefix; a folder that happens to hold the same text
    // stays as it is.
    const std::optional<QString> candidate = entryFile(name.mid(MediaNaming::kPrefix2250.size()));
    if (candidate && QFileInfo(*candidate).isFile())
        return *candidate;
    return *large;
}

std::optional<QString> PicLookImageTiers::detailThumbFilePath(const Json &name) const
{
    if (!name.is_string())
        return std::nullopt;
    const QString text = fromStd(name.get<std::string>());
    if (text.isEmpty() || text.startsWith(u"images/"))
        return std::nullopt;
    return entryFile(text);
}

// A visible owning window of non-empty size comes first; for example 1280 x 720 at ratio 2 gives
// 2560 x 1440. Otherwise the first visible top-level window is used, and failing both the default
// cap applies.
QSize PicLookImageTiers::bigImageDecodeCapPx(const QWidget *view)
{
    QSize physical = kDefaultDecodeCap;
    const QWidget *window = view ? view->window() : nullptr;
    if (window && window->isVisible() && !window->size().isEmpty()) {
        physical = (QSizeF(window->size()) * usableRatio(window->devicePixelRatioF())).toSize();
    } else if (const QList<QWindow *> windows = QGuiApplication::topLevelWindows(); !windows.isEmpty()) {
        const auto shown = std::find_if(windows.begin(), windows.end(), [](QWindow *w) { return w->isVisible(); });
        if (shown != windows.end() && !(*shown)->size().isEmpty())
            physical = (QSizeF((*shown)->size()) * usableRatio((*shown)->devicePixelRatio())).toSize();
    }
    return QSize(std::clamp(physical.width(), 1, kMaxDecodeSide), std::clamp(physical.height(), 1, kMaxDecodeSide));
}

double PicLookImageTiers::usableRatio(double devicePixelRatio)
{
    return devicePixelRatio > 0 ? devicePixelRatio : 1.0;
}

ImageSource PicLookImageTiers::raw2250ImageProvider(const QString &file)
{
    return ImageSource::file(file, 1.0);
}

// Only this tier is resized to the cap; the original tier keeps the file's full size.
ImageSource PicLookImageTiers::bigImageProvider(const QString &file, double devicePixelRatio, QSize cap)
{
    return ImageSource::file(file, usableRatio(devicePixelRatio)).resized(cap.width(), cap.height());
}

ImageSource PicLookImageTiers::originalImageProvider(const QString &bestQualityFile, double devicePixelRatio)
{
    return ImageSource::file(bestQualityFile, usableRatio(devicePixelRatio));
}
