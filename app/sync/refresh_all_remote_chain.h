#pragma once

#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/net/sign_in_session.h"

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
// The sync stays switched off from "refreshAll" until this chain re-allows it, so a refresh must
// not end with the screen that asked for it: startDetached() makes a chain that belongs to nobody
// and sees itself through to admission or giving up. A sign-out drops a chain still waiting: the
// next sign-in re-allows the sync, and requests without a session would only be refused. A chain
// belongs to the sign-in it was started under: its stages stop sending once that has ended, and
// what still arrives is dropped, never written into the next account's shop folder.
class RefreshAllRemoteChain final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 500;
    static constexpr int kRetryDelayMs = 4000;
    static constexpr int kMaxRetries = 8;
    static inline const QString kTag = QStringLiteral("download");

    explicit RefreshAllRemoteChain(DioClient client, QObject *parent = nullptr);
    ~RefreshAllRemoteChain() override;

    // Runs the chain delayMs from now on an object of its own, which deletes itself when the
    // chain has ended, been given up or dropped; hold it in a QPointer.
    static RefreshAllRemoteChain *startDetached(DioClient client, int delayMs = kStartDelayMs);

    // One attempt: admitted, the stages run (and ended() follows them); declined, a retry is
    // scheduled or the chain is given up.
    void _runRefreshAllRemoteChain();
    // Neither admitted nor given up yet: no request has been sent and "allowUpload" is still due.
    bool isWaiting() const { return _phase == Phase::waiting; }
    int retryAttempts() const { return _attempts; }

    // Tests shorten the start and retry delays; nullopt restores them.
    static void setDelaysForTests(std::optional<int> startDelayMs, std::optional<int> retryDelayMs);
    static int startDelayMs();

Q_SIGNALS:
    // The stages have returned or failed, the chain was given up after its last retry, or a
    // sign-out dropped it while it waited.
    void ended();

private:
    enum class Phase { waiting, running, ended };

    void _scheduleRefreshChainRetry();
    void _onLogout();
    void _drop(const QString &reason);
    static QCoro::Task<> _runStages(DioClient client, QPointer<RefreshAllRemoteChain> owner,
                                    SignInSession::Ticket signIn);

    DioClient _client;
    SignInSession::Ticket _signIn = SignInSession::pin();
    Phase _phase = Phase::waiting;
    // The next attempt: the start delay of a detached chain, then each retry.
    QTimer _attemptTimer;
    int _attempts = 0;
    EventBus::ListenerId _logoutListener{};
};
