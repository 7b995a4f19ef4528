/*
 * Watches the event bus for finished downloads and asks the list screen to rebuild its cards when
 * a cover it needs lands. The constructor subscribes to "downloadProgress", and the destructor
 * unsubscribes with the same listener id. track() replaces the set of awaited cover paths whenever
 * the grid gets new items. A matching success starts a single-shot timer whose timeout calls
 * resync, so covers arriving within 150 ms share one rebuild.
 */
#include "features/works/artwork_cover_arrivals.h"

#include "commons/ui/image_loader.h"
#include "features/works/art_work_data.h"
#include "sync/media_naming.h"

ArtworkCoverArrivals::ArtworkCoverArrivals(std::function<bool(const QString &path)> shown, std::function<void()> resync,
                                           QObject *parent)
    : QObject(parent)
    , _shown(std::move(shown))
    , _resync(std::move(resync))
{
    _gather.setSingleShot(true);
    _gather.setInterval(kGatherMs);
    connect(&_gather, &QTimer::timeout, this, [this] { _resync(); });
    _listener = bus().on(QStringLiteral("downloadProgress"), [this](const Json &payload) { _onDownloadProgress(payload); });
}

ArtworkCoverArrivals::~ArtworkCoverArrivals()
{
    bus().off(QStringLiteral("downloadProgress"), _listener);
}

void ArtworkCoverArrivals::track(const Json &items, const QString &shopDir)
{
    // Cleared before the guards, so an empty shop dir or non-array items leaves nothing awaited.
    _awaited.clear();
    if (shopDir.isEmpty() || !items.is_array())
        return;
    for (const Json &item : items) {
        // Category cards show logos, which come with their own event.
        if (!item.is_object() || jsonText(artworkField(item, "iscate")) == u"1"
            || !jsonText(artworkField(item, "_thumb")).isEmpty())
            continue;
        const QString id = jsonText(artworkField(item, "id"));
        // Both the url and urlYuan file names are awaited; a name that mediaPath turns into no
        // path adds nothing.
        for (const char *key : {"url", "urlYuan"}) {
            if (const std::optional<QString> path = MediaNaming::mediaPath(shopDir, id, jsonText(artworkField(item, key))))
                _awaited.insert(*path);
        }
    }
}

// The sync's other downloads cost a lookup each.
void ArtworkCoverArrivals::_onDownloadProgress(const Json &payload)
{
    if (!payload.is_object() || jsonText(artworkField(payload, "status")) != u"success")
        return;
    const QString path = jsonText(artworkField(payload, "path"));
    if (path.isEmpty())
        return;
    // A file the screen shows is evicted and schedules a resync even when it is not awaited; an
    // empty _shown falls through to the awaited check.
    if (_shown && _shown(path))
        ImageLoader::instance().evict(ImageSource::file(path));
    else if (!_awaited.contains(path))
        return;
    // Not restarted by each arrival, so a long stream of them still shows every 150 ms.
    if (!_gather.isActive())
        _gather.start();
}
