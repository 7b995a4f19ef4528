#pragma once

#include "commons/event_bus.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class commonDatas;
class DioClient;
class SyncEngine;

// The root app state: lives as long as the application. It opens the diagnostics (file log and
// one health snapshot of the data files after the first frame), checks the home index video,
// hosts the content sync and its upload-allowed flag, wires the bus events that drive the sync
// and the session, and resets the account's preferences on "logout".
class MyAppState final : public QObject
{
    Q_OBJECT
public:
    explicit MyAppState(QObject *parent = nullptr);
    // Removes the listeners of its bus events (by event name).
    ~MyAppState() override;

    // The start-up steps; operations that take time run as their own tasks.
    void initState();

    // The upload-allowed flag: set at start and by "allowUpload"; "refreshAll" and "logout" clear it.
    bool allowUpload() const { return _allowUpload; }
    const QString &diagnosticsSessionId() const { return _diagSessionId; }
    // The content sync that the catalogue events drive; null before initState().
    SyncEngine *syncEngine() const { return _sync.get(); }

    // The shop folder the sync stages write into.
    static QCoro::Task<QString> getUserDirectoryPath();

    // The bus events subscribed at start, in subscription order.
    static const QStringList &subscribedEvents();
    // Health-snapshot pacing.
    static constexpr int kHealthSnapshotDelayMs = 1800;
    static constexpr qint64 kHealthSnapshotMinGapMs = 600000;

Q_SIGNALS:
    // A callback waits for the next drawn frame; the frame should be drawn soon.
    void frameWanted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class MyAppStateTestPeer;

    // Deletes a file with up to 4 attempts (waits of 120, 240, 360 ms between them), logging each
    // failed attempt under "storage" with the stage name. Missing files are fine. False when the
    // last attempt failed.
    static QCoro::Task<bool> _safeDeleteFile(QString file, QString stage);

    QCoro::Task<> _initDiagnostics();
    void _afterNextFrame(std::function<void()> callback);
    QCoro::Task<> _kickoffHealthSnapshotAfterIdle(QString shopDir);
    QCoro::Task<> _scheduleHealthSnapshot(QString shopDir);
    QCoro::Task<> _logHealthSnapshot(QString shopDir);
    QCoro::Task<> _logFileHealth(QString path);
    QCoro::Task<> _localIshaveIndexVideo();
    QCoro::Task<> _deleteErrorImgs();
    void _maybeStartSessionWatch();
    void _subscribeBusEvents();
    void _onLogout();
    void _onAllowUpload();
    void _onRefreshAll();
    QCoro::Task<> _logout();

    // ---- hooks, filled by the server client, the session monitor and the sync kinds ----
    void _buildServerClient();
    void _startSessionMonitorAndWatchdog();
    void _stopSessionMonitorAndWatchdog();
    void _clearPendingSyncPayloads();
    void _onSyncEvent(const QString &event, const Json &payload);

    commonDatas *_commonDatas = nullptr;
    std::unique_ptr<DioClient> _dio;
    std::unique_ptr<SyncEngine> _sync;
    bool _allowUpload = true;
    QString _diagSessionId;
    bool _healthSnapshotRunning = false;
    std::vector<std::function<void()>> _afterFrameCallbacks;
    bool _watchingFrames = false;
};
