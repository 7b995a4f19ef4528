#pragma once

#include "commons/net/dio_client.h"

#include <QObject>
#include <QTimer>
#include <optional>
#include <qcoro/qcorotask.h>

// The server side of a refresh of all catalogue data, as the settings' "刷新数据" and the download
// center run it: under the home refresh coordinator (forced), it re-allows the sync and sends the
// home start-up's five stages again (folders, home data, catalogue parts, category tree, every
// works page), whose replies feed the sync through the bus. While another refresh holds the
// coordinator it retries every 4 s, at most 8 times, then only re-allows the sync.
//
// The retries live with this object: one owned by a screen stops retrying with it, while a
// chain already running goes on to its end. startDetached() makes one that belongs to nobody.
class RefreshAllRemoteChain final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 500;
    static constexpr int kRetryDelayMs = 4000;
    static constexpr int kMaxRetries = 8;
    static inline const QString kTag = QStringLiteral("download");

    explicit RefreshAllRemoteChain(DioClient client, QObject *parent = nullptr);

    // Runs the chain delayMs from now on an object of its own, which deletes itself when the
    // chain has ended or been given up.
    static void startDetached(DioClient client, int delayMs = kStartDelayMs);

    // One attempt: admitted, the stages run (and ended() follows them); declined, a retry is
    // scheduled or the chain is given up.
    void _runRefreshAllRemoteChain();
    // Stops a scheduled retry and forgets the attempts.
    void cancelRetries();
    int retryAttempts() const { return _attempts; }

    // Tests shorten the start and retry delays; nullopt restores them.
    static void setDelaysForTests(std::optional<int> startDelayMs, std::optional<int> retryDelayMs);
    static int startDelayMs();

Q_SIGNALS:
    // The stages have returned or failed, or the chain was given up after its last retry.
    void ended();

private:
    void _scheduleRefreshChainRetry();
    static QCoro::Task<> _runStages(DioClient client, QPointer<RefreshAllRemoteChain> owner);

    DioClient _client;
    QTimer _retryTimer;
    int _attempts = 0;
};
