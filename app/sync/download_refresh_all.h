#pragma once

#include "commons/event_bus.h"
#include "sync/refresh_all_remote_chain.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

// The download center's refresh of all data, without its screen: accepts a confirmed refresh
// (one at a time, and not within 1.2 s of the last start), stops the sync with "refreshAll"
// ("test"), runs the remote chain 500 ms later and ends the refresh when the sync reports the
// works written ("worksSave") or after 60 s. The screen's own steps are hooks. Owned by the
// screen, and its fallback stops with it; the chain does not, since only the chain switches the
// sync back on.
class DownloadRefreshAll final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kThrottleMs = 1200;
    static constexpr int kFallbackMs = 60000;

    struct Hooks
    {
        // An accepted refresh: empty the entry caches and show every count as being computed.
        std::function<void()> onAccepted;
        // The refresh has ended: reload the screen.
        std::function<void()> requestInit;
    };

    DownloadRefreshAll(DioClient client, Hooks hooks, QObject *parent = nullptr);
    ~DownloadRefreshAll() override;

    // A confirmed "刷新数据": accepted, or ignored while pending or throttled.
    void _refreshAll();
    bool isPending() const { return _pending; }
    // The chain of the last accepted refresh, until it has ended.
    RefreshAllRemoteChain *chain() const { return _chain; }

    // Tests shorten the throttle and the fallback; nullopt restores them.
    static void setDurationsForTests(std::optional<qint64> throttleMs, std::optional<int> fallbackMs);

private:
    // "worksSave": ends a pending refresh once.
    void _onWorksSaved();

    void _onFallback();

    Hooks _hooks;
    DioClient _client;
    QPointer<RefreshAllRemoteChain> _chain;
    bool _pending = false;
    std::optional<QElapsedTimer> _lastStart;
    QTimer _fallbackTimer;
    EventBus::ListenerId _worksSaved{};
};
