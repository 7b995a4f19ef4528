#pragma once

#include "commons/event_bus.h"
#include "commons/json_util.h"

#include <QSet>
#include <QString>
#include <memory>

// A process-wide set of the media files being downloaded, fed by the sync's "downloadProgress"
// events. The top bar and the home buttons keep one each and write its size into their
// navigation log lines.
class DownloadActivitySet final
{
public:
    static DownloadActivitySet &forHeader();
    static DownloadActivitySet &forHomeButtons();

    // A "downloadProgress" payload: status "start"/"downloading" adds its path, "success"/"failed"
    // removes it; anything that is not a map with a path changes nothing.
    void apply(const Json &payload);
    int size() const { return int(_paths.size()); }
    bool contains(const QString &path) const { return _paths.contains(path); }

    // Listens to "downloadProgress" while the returned handle lives.
    struct Subscription
    {
        EventBus::ListenerId id;
        ~Subscription();
    };
    std::unique_ptr<Subscription> subscribe();

    // Empties both sets: downloads a test left under way must not count in the next one.
    static void resetForTests();

    DownloadActivitySet(const DownloadActivitySet &) = delete;
    DownloadActivitySet &operator=(const DownloadActivitySet &) = delete;

private:
    DownloadActivitySet() = default;
    QSet<QString> _paths;
};
