#pragma once

#include "commons/event_bus.h"
#include "commons/json_util.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

// Shows on a list screen the covers the sync brings in while it is open. A card made before its
// cover was on disk shows none until the grid makes it again: a "downloadProgress" success for a
// file a card waits for (or, where the screen says so, one it shows and that was just replaced)
// asks the screen to make its cards again, once for covers arriving close together.
class ArtworkCoverArrivals final : public QObject
{
public:
    // shown(path): whether a card shows that file; the screen drops its decoded copies of it.
    // May be empty. resync: make the grid's cards again.
    ArtworkCoverArrivals(std::function<bool(const QString &path)> shown, std::function<void()> resync, QObject *parent);
    ~ArtworkCoverArrivals() override;

    // The items the grid now holds: those listed without a cover file wait for theirs.
    void track(const Json &items, const QString &shopDir);

private:
    static constexpr int kGatherMs = 150;

    void _onDownloadProgress(const Json &payload);

    std::function<bool(const QString &)> _shown;
    std::function<void()> _resync;
    QSet<QString> _awaited;
    QTimer _gather;
    EventBus::ListenerId _listener = 0;
};
