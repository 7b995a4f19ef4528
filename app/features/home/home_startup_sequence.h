#pragma once

#include "commons/net/dio_client.h"
#include "commons/net/sign_in_session.h"
#include "commons/event_bus.h"
#include "sync/home_catalogue_requests.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

// The home screen's start-up: the index-video probe, the shop folder with "shopInfo.dat", the
// catalogue stages under the refresh coordinator, the deferred works fetch, the start-up phase
// during which a failure returns to Login, and the offline menu read after a failed `index`
// request. One instance belongs to one Home screen; it is held through a shared pointer so a run
// that is still awaiting the server can finish after the screen has gone (it then only sees that
// the screen is no longer mounted). UI thread only.
class HomeStartupSequence final : public QObject, public std::enable_shared_from_this<HomeStartupSequence>
{
    Q_OBJECT
public:
    // What the sequence needs of its screen.
    struct Host
    {
        // Whether the screen's route is the current one; nullopt while the screen has no route.
        std::function<std::optional<bool>()> routeIsCurrent;
        // Replaces the screen with Login, without a notice.
        std::function<void()> replaceWithLogin;
        // Whether no other screen lies over the screen's route (dialogs do not count, the return
        // to Login closes them); nullopt while the screen has no route.
        std::function<std::optional<bool>()> routeIsTopScreen;
    };

    static std::shared_ptr<HomeStartupSequence> create(DioClient client, Host host);
    ~HomeStartupSequence() override;

    // At the screen's start: opens the start-up phase, starts its time limit and listens for
    // failed `index` requests.
    void start();
    // At the screen's end: no longer mounted, timer and listener gone. Runs still going on finish
    // without touching the screen.
    void dispose();

    bool isMounted() const { return _mounted; }
    bool isStartupPhaseOpen() const { return _startupPhaseOpen; }
    bool startupFallbackDone() const { return _startupFallbackDone; }
    const std::optional<QString> &shopInfoFile() const { return _shopInfoFile; }

    // At most one pass at a time and none within 16 s of the last admitted one; never fails.
    QCoro::Task<> safeStartupInit();
    // Rebuilds the home menus from "shopInfo.dat" after a failed `index` request. A file that
    // cannot be read returns to Login only after a failed request (mayReturnToLogin): a server
    // that answered, if only with a refusal, never signs the salesperson out.
    QCoro::Task<> readFileData(bool mayReturnToLogin = true);
    // Returns to Login, once per screen and only while the start-up phase is open.
    QCoro::Task<> fallbackToLoginOnStartupError(QString stage, QString error, QString stack = {});

    // "startup_<epoch ms>_<sequence>", the label of one run's log lines and requests.
    static QString nextStartupReqId();

private:
    HomeStartupSequence(DioClient client, Host host);

    QCoro::Task<> _localIshaveIndexVideo(QString shopDir);
    QCoro::Task<> _createDir(QString shopDir, QString startupReqId);
    // A stage handles its own failures and never ends the others; it answers with the one that
    // fails the refresh all the same (the hint for the coordinator), as a menu file that could not
    // be written does.
    using StageFailure = std::optional<QString>;
    // The first stage failure, once every stage has run.
    QCoro::Task<StageFailure> _runRemoteStages(QString startupReqId);
    QCoro::Task<StageFailure> _getHomeData(QString startupReqId);
    QCoro::Task<StageFailure> _getDatas(QString startupReqId);
    QCoro::Task<StageFailure> _getZuopinType(QString startupReqId);
    void _startWorksWarmupDeferred(const QString &startupReqId);
    void _markStartupPhaseCompleted(const QString &reason, const QString &detail);
    void _onPhaseTimeout();
    bool _routeKnownNotCurrent() const;
    bool _routeKnownCoveredByScreen() const;
    HomeCatalogueRequests _requests(const QString &startupReqId) const;

    DioClient _dioClient;
    Host _host;
    // The sign-in the screen's run was admitted under; its requests, lease and guards are that
    // sign-in's alone.
    SignInSession::Ticket _signIn = SignInSession::pin();
    bool _mounted = true;
    std::optional<QString> _shopInfoFile;
    bool _startupFallbackDone = false;
    bool _startupPhaseOpen = true;
    QTimer *_phaseTimer = nullptr;
    QElapsedTimer _phaseStartedAt;
    std::optional<EventBus::ListenerId> _dioErrorListener;
};
