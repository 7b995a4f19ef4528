/*
 * Drives the home screen's start-up. safeStartupInit admits one pass under the process-wide
 * guards, probes the local index video and prepares the shop folder. Then, under the refresh
 * coordinator, it runs three catalogue stages in a fixed order and starts a detached works fetch.
 * Each coroutine holds a shared pointer to the sequence, so it can finish after dispose(); it
 * checks _mounted, the route and the pinned sign-in ticket before touching the screen or the
 * guards. Failures go to fallbackToLoginOnStartupError, which returns to Login at most once and
 * only while the start-up phase is open. readFileData rebuilds the menus from the stored shop
 * file.
 */
#include "features/home/home_startup_sequence.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/net/dio_client.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/shared_helper.h"
#include "data/home_menu_entry.h"
#include "sync/index_video_sync.h"
#include "sync/media_naming.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "sync/home_index_menu_sync.h"
#include "sync/shop_info_file.h"
#include "features/home/home_startup_guards.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <exception>

namespace {

const QString kTag = QStringLiteral("home");

// Goes through instance() on every use, so a sign-in change is noticed and the guards are reset
// before they are read.
HomeStartupGuards &guards() { return HomeStartupGuards::instance(); }


// "<error type>:<error text>", cut for the log.
QString errorField(const QString &typeName, const QString &text)
{
    return typeName + u':' + HomeRefreshCoordinator::shortenForLog(text);
}

// A request dropped because its sign-in ended did not fail: the drop has its own line.
void logTransportFailure(const HomeCatalogueRequests &requests, const QString &stage, qint64 elapsedMs,
                         const QString &startupReqId)
{
    if (requests.signInEnded())
        return;
    AppLogger::warn(kTag, QStringLiteral("startup_request_failed stage=%1 kind=transport reason=dio_client_failed "
                                         "elapsed_ms=%2 startup_req_id=%3")
                              .arg(stage)
                              .arg(elapsedMs)
                              .arg(startupReqId));
}

// kind "payload" for a reply the client took whose content is refused; "transport" otherwise
// (time-outs and bad responses of the web client come as "failed" and are logged above).
void logStageError(const QString &stage, const QString &kind, qint64 elapsedMs, const QString &startupReqId,
                   const QString &error)
{
    AppLogger::warn(kTag, QStringLiteral("startup_request_failed stage=%1 kind=%2 elapsed_ms=%3 "
                                         "startup_req_id=%4 error=%5")
                              .arg(stage, kind)
                              .arg(elapsedMs)
                              .arg(startupReqId, error));
}

bool menuReadDropped(const SignInSession::Ticket &readUnder)
{
    // A ticket that is no longer current means the sign-in this screen pinned has ended; the drop
    // is logged and the caller stops.
    if (readUnder.isCurrent())
        return false;
    AppLogger::info(kTag, QStringLiteral("read_local_menu_dropped reason=signed_out"));
    return true;
}

void warnIfSlowSyncIo(const QString &stage, const QElapsedTimer &stopwatch, const QString &startupReqId)
{
    const qint64 elapsed = stopwatch.elapsed();
    // Only times above 50 ms are logged: 50 ms passes quietly, 51 ms warns.
    if (elapsed <= HomeStartupGuards::kSlowIoThresholdMs)
        return;
    AppLogger::warn(QStringLiteral("io"), QStringLiteral("sync_io_slow stage=%1 elapsed_ms=%2 threshold_ms=%3 startup_req_id=%4")
                                              .arg(stage)
                                              .arg(elapsed)
                                              .arg(HomeStartupGuards::kSlowIoThresholdMs)
                                              .arg(startupReqId.isEmpty() ? QStringLiteral("-") : startupReqId));
}

// The works fetch runs detached from the screen that started it and may outlive it.
QCoro::Task<> runWorksWarmup(HomeCatalogueRequests requests, QString startupReqId)
{
    // Counted in runsUnderWay() until this coroutine frame ends, including after the screen that
    // started it is gone.
    const HomeStartupGuards::RunUnderWay underWay;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const HomeCatalogueRequests::WorksLimits limits = HomeCatalogueRequests::homeStartupWorksLimits();
    AppLogger::info(kTag, QStringLiteral("startup_stage_start stage=get_works startup_req_id=%1").arg(startupReqId));
    // requests is this frame's own copy, so the fetch does not depend on the sequence that made
    // it.
    const HomeCatalogueRequests::WorksOutcome outcome = co_await requests.getZuopin(limits);

    // page_cap and budget_timeout each get their own line; value_or(0) logs 0 for a limit left
    // unset.
    if (outcome.reason == QLatin1String("page_cap"))
        AppLogger::warn(kTag, QStringLiteral("get_works_page_cap_reached pages=%1 max_pages=%2 startup_req_id=%3")
                                  .arg(outcome.pages)
                                  .arg(limits.maxPages.value_or(0))
                                  .arg(startupReqId));
    else if (outcome.reason == QLatin1String("budget_timeout"))
        AppLogger::warn(kTag, QStringLiteral("get_works_budget_reached elapsed_ms=%1 budget_ms=%2 pages=%3 startup_req_id=%4")
                                  .arg(outcome.elapsedMs)
                                  .arg(limits.budgetMs.value_or(0))
                                  .arg(outcome.pages)
                                  .arg(startupReqId));

    if (outcome.error) {
        AppLogger::warn(kTag, QStringLiteral("works_warmup_failed elapsed_ms=%1 startup_req_id=%2 error=%3")
                                  .arg(stopwatch.elapsed())
                                  .arg(startupReqId, HomeRefreshCoordinator::shortenForLog(*outcome.error)));
    } else {
        // An incomplete fetch is warned about only while its sign-in lasts.
        if (!outcome.complete && !requests.signInEnded())
            AppLogger::warn(kTag, QStringLiteral("works_fetch_incomplete reason=%1 items=%2 pages=%3 has_network=%4 startup_req_id=%5")
                                      .arg(outcome.reason)
                                      .arg(outcome.items)
                                      .arg(outcome.pages)
                                      .arg(logFlag(outcome.network), startupReqId));
        AppLogger::info(kTag, QStringLiteral("startup_stage_end stage=get_works elapsed_ms=%1 pages=%2 items=%3 "
                                             "fetch_complete=%4 has_network=%5 startup_req_id=%6")
                                  .arg(outcome.elapsedMs)
                                  .arg(outcome.pages)
                                  .arg(outcome.items)
                                  .arg(logFlag(outcome.complete), logFlag(outcome.network), startupReqId));
        AppLogger::info(kTag, QStringLiteral("works_warmup_done elapsed_ms=%1 startup_req_id=%2")
                                  .arg(stopwatch.elapsed())
                                  .arg(startupReqId));
    }
    // After a sign-out the flag is the next sign-in's.
    if (!requests.signInEnded())
        guards().worksWarmupInFlight = false;
}

} // namespace

std::shared_ptr<HomeStartupSequence> HomeStartupSequence::create(DioClient client, Host host)
{
    // The constructor is private so every instance lives in a shared_ptr; the shared_from_this()
    // calls in the coroutines depend on that.
    return std::shared_ptr<HomeStartupSequence>(new HomeStartupSequence(std::move(client), std::move(host)));
}

HomeStartupSequence::HomeStartupSequence(DioClient client, Host host)
    : _dioClient(std::move(client)), _host(std::move(host))
{
}

// dispose() may already have run; each of its steps checks whether its timer or listener is still
// held.
HomeStartupSequence::~HomeStartupSequence() { dispose(); }

void HomeStartupSequence::start()
{
    // The limit is read from the guards here, so a shortened test limit applies only to sequences
    // started after it is set.
    _phaseStartedAt.start();
    _phaseTimer = new QTimer(this);
    _phaseTimer->setSingleShot(true);
    _phaseTimer->setInterval(int(guards().phaseLimitMs));
    connect(_phaseTimer, &QTimer::timeout, this, &HomeStartupSequence::_onPhaseTimeout);
    _phaseTimer->start();

    // A weak pointer keeps the bus listener from holding the sequence alive; once the sequence is
    // gone, the event is ignored.
    std::weak_ptr<HomeStartupSequence> weak = weak_from_this();
    _dioErrorListener = bus().on(QStringLiteral("dioError"), [weak](const Json &payload) {
        auto self = weak.lock();
        // Only a dioError whose payload is the string "index" triggers the stored-menu read, with
        // mayReturnToLogin left at its default of true.
        if (self && payload.is_string() && payload.get<std::string>() == "index") {
            // The read is not awaited; the listener returns at once.
            auto run = self->readFileData();
            Q_UNUSED(run)
        }
    });
}

void HomeStartupSequence::dispose()
{
    // The running coroutines check this flag before they act on the screen.
    _mounted = false;
    if (_phaseTimer) {
        _phaseTimer->stop();
        _phaseTimer->deleteLater();
        _phaseTimer = nullptr;
    }
    if (_dioErrorListener) {
        bus().off(QStringLiteral("dioError"), *_dioErrorListener);
        _dioErrorListener.reset();
    }
    // With an empty host, the route checks read as unknown and replaceWithLogin is no longer
    // called.
    _host = Host();
}

QString HomeStartupSequence::nextStartupReqId()
{
    // The counter is pre-incremented, so the first id in a process ends in _1; it keeps counting
    // across sign-ins.
    return QStringLiteral("startup_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++guards().startupSeq);
}

bool HomeStartupSequence::_routeKnownNotCurrent() const
{
    // With no callback the route state is unknown, which does not count as known to be not
    // current.
    if (!_host.routeIsCurrent)
        return false;
    const std::optional<bool> current = _host.routeIsCurrent();
    // True only for a definite false; nullopt (no route yet) lets the run go on.
    return current.has_value() && !*current;
}

bool HomeStartupSequence::_routeKnownCoveredByScreen() const
{
    if (!_host.routeIsTopScreen)
        return false;
    const std::optional<bool> top = _host.routeIsTopScreen();
    // Covered only when routeIsTopScreen gives a definite false; an unknown state does not block
    // the fallback.
    return top.has_value() && !*top;
}

HomeCatalogueRequests HomeStartupSequence::_requests(const QString &startupReqId) const
{
    // keynumber is read afresh on each call, and the pinned ticket goes with the requests so they
    // can report signInEnded().
    return HomeCatalogueRequests(_dioClient, SharedHelper::getString(QStringLiteral("keynumber")), startupReqId, _signIn);
}

QCoro::Task<> HomeStartupSequence::safeStartupInit()
{
    // Keeps the sequence alive across the awaits below, even if the screen drops its pointer.
    auto self = shared_from_this();
    QElapsedTimer stopwatch;
    stopwatch.start();
    // The id is taken before the guards are checked, so a skipped pass still uses up a sequence
    // number.
    const QString startupReqId = nextStartupReqId();
    HomeStartupGuards &g = guards();

    // After one success in this sign-in, a screen that is unmounted or known to be off-route does
    // not start again; before the first success it may, so a new sign-in's Home gets its pass.
    if (g.startupSucceededOnce && (!_mounted || _routeKnownNotCurrent())) {
        AppLogger::info(kTag, QStringLiteral("startup_init_skipped reason=route_not_current after_first_success=true"));
        co_return;
    }
    if (g.startupInFlight) {
        AppLogger::info(kTag, QStringLiteral("startup_init_skipped reason=in_flight"));
        co_return;
    }
    const qint64 now = HomeStartupGuards::nowMs();
    // Example: with minGapMs 16000, last admitted at 10000 and now 20000, the gap of 10000 is too
    // short and wait_ms=6000 is logged.
    if (g.lastStartupAtMs && now - *g.lastStartupAtMs < g.minGapMs) {
        AppLogger::info(kTag, QStringLiteral("startup_init_skipped reason=throttle wait_ms=%1 min_gap_ms=%2")
                                  .arg(g.minGapMs - (now - *g.lastStartupAtMs))
                                  .arg(g.minGapMs));
        co_return;
    }
    // Both the flag and the timestamp are set before the first await, so a second call arriving
    // while this one waits is turned away.
    g.startupInFlight = true;
    g.lastStartupAtMs = now;
    // Re-pins the ticket at admission; every request and guard update of this run belongs to this
    // sign-in.
    _signIn = SignInSession::pin();
    const HomeStartupGuards::RunUnderWay underWay;
    AppLogger::info(kTag, QStringLiteral("startup_init_start startup_req_id=%1").arg(startupReqId));

    std::optional<QString> failure;
    try {
        const QString shopDir = co_await resolveShopDataDirectory();
        co_await _localIshaveIndexVideo(shopDir);
        co_await _createDir(shopDir, startupReqId);
        // Success is recorded only for a sign-in that is still current, so an ended sign-in's run
        // cannot mark the next one's guards.
        if (_signIn.isCurrent())
            guards().startupSucceededOnce = true;
        // Closing the phase makes later fallbacks log startup_fallback_ignored instead of
        // returning to Login.
        _markStartupPhaseCompleted(QStringLiteral("safe_startup_init_done"),
                                   QStringLiteral("elapsed_ms=%1").arg(stopwatch.elapsed()));
    } catch (const std::exception &e) {
        failure = errorField(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    // The fallback is awaited outside the catch block because C++ does not allow co_await inside a
    // handler.
    if (failure)
        co_await fallbackToLoginOnStartupError(QStringLiteral("safe_startup_init"), *failure);

    const qint64 elapsed = stopwatch.elapsed();
    const QString budgetLine = QStringLiteral("elapsed_ms=%1 budget_ms=%2 startup_req_id=%3")
                                   .arg(elapsed)
                                   .arg(HomeStartupGuards::kBudgetMs)
                                   .arg(startupReqId);
    // Exactly 8000 ms still counts as within budget; 8001 ms warns.
    if (elapsed <= HomeStartupGuards::kBudgetMs)
        AppLogger::info(kTag, QStringLiteral("startup_budget_ok ") + budgetLine);
    else
        AppLogger::warn(kTag, QStringLiteral("startup_budget_exceeded ") + budgetLine);
    // After a sign-out the guards are the next sign-in's, whose own run may be under way.
    if (_signIn.isCurrent())
        guards().startupInFlight = false;
}

QCoro::Task<> HomeStartupSequence::_localIshaveIndexVideo(QString shopDir)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    // The probe runs synchronously on the UI thread; the stopwatch warns only if it blocks for
    // more than 50 ms.
    IndexVideoSync::probeLocalVideo(shopDir);
    warnIfSlowSyncIo(QStringLiteral("local_index_video_probe"), stopwatch, QString());
    co_return;
}

QCoro::Task<> HomeStartupSequence::_createDir(QString shopDir, QString startupReqId)
{
    auto self = shared_from_this();
    QElapsedTimer stopwatch;
    stopwatch.start();
    QElapsedTimer ioStopwatch;
    ioStopwatch.start();
    const QString keynumber = SharedHelper::getString(QStringLiteral("keynumber"));

    QString shopInfoPath;
    // On a folder error the run falls back and makes no remote request; _shopInfoFile stays unset,
    // so readFileData later skips.
    if (const auto error = HomeCatalogueRequests::ensureShopFolderFiles(shopDir, &shopInfoPath)) {
        co_await fallbackToLoginOnStartupError(QStringLiteral("create_dir"), *error);
        co_return;
    }
    // Set before the route checks, so the stored-menu read has a path even when no remote stage
    // runs.
    _shopInfoFile = shopInfoPath;
    AppLogger::info(kTag, QStringLiteral("create dir done user_path=%1 shopid=%2 shopinfo=%3 elapsed_ms=%4")
                              .arg(shopDir, keynumber, shopInfoPath)
                              .arg(stopwatch.elapsed()));
    warnIfSlowSyncIo(QStringLiteral("create_dir_sync_io"), ioStopwatch, startupReqId);

    // The route and sign-in are checked before the coordinator, so a lease is taken only when the
    // stages will run and release it below.
    if (!_mounted || _routeKnownNotCurrent()) {
        AppLogger::info(kTag, QStringLiteral("remote_refresh_skipped reason=route_not_current startup_req_id=%1").arg(startupReqId));
        co_return;
    }
    if (!_signIn.isCurrent()) {
        AppLogger::info(kTag, QStringLiteral("remote_refresh_skipped reason=signed_out startup_req_id=%1").arg(startupReqId));
        co_return;
    }
    // When the coordinator refuses, this pass makes no remote request at all.
    if (!HomeRefreshCoordinator::tryAcquire(false)) {
        AppLogger::info(kTag, QStringLiteral("remote_refresh_skipped reason=coordinator startup_req_id=%1").arg(startupReqId));
        co_return;
    }

    std::optional<QString> failure;
    std::optional<QString> stageFailure;
    try {
        stageFailure = co_await _runRemoteStages(startupReqId);
        // A failed stage does not stop the works fetch; only an ended sign-in does.
        if (_signIn.isCurrent())
            _startWorksWarmupDeferred(startupReqId);
    } catch (const std::exception &e) {
        failure = errorField(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    // A stage's failure (a menu file that could not be written) fails the refresh as it does in
    // the refresh of all data, so no throttle starts; unlike a thrown error it keeps Home.
    const std::optional<QString> releaseHint = failure ? failure : stageFailure;
    // Reached whether or not the stages failed or threw; without a hint it passes true, and with a
    // stage or thrown failure it passes that text and false.
    HomeRefreshCoordinator::release(releaseHint, !releaseHint, _signIn);
    if (failure)
        co_await fallbackToLoginOnStartupError(QStringLiteral("create_dir"), *failure);
}

QCoro::Task<HomeStartupSequence::StageFailure> HomeStartupSequence::_runRemoteStages(QString startupReqId)
{
    auto self = shared_from_this();
    using Stage = QCoro::Task<StageFailure> (HomeStartupSequence::*)(QString);
    // The stages run one after another in this order; each awaits the previous one.
    const QList<QPair<QString, Stage>> stages = {
        {QStringLiteral("get_home_data"), &HomeStartupSequence::_getHomeData},
        {QStringLiteral("get_datas"), &HomeStartupSequence::_getDatas},
        {QStringLiteral("get_works_type"), &HomeStartupSequence::_getZuopinType},
    };
    StageFailure failure;
    for (const auto &[name, stage] : stages) {
        if (!_signIn.isCurrent())
            break; // the next request would go out for a shop that is no longer signed in
        QElapsedTimer stopwatch;
        stopwatch.start();
        AppLogger::info(kTag, QStringLiteral("startup_stage_start stage=%1 startup_req_id=%2").arg(name, startupReqId));
        const StageFailure stageFailure = co_await (this->*stage)(startupReqId);
        // Every stage still runs, but only the first failure is kept. Example: if get_home_data
        // returns nothing and get_works_type returns a write error, that error is the result.
        if (stageFailure && !failure)
            failure = stageFailure;
        AppLogger::info(kTag, QStringLiteral("startup_stage_end stage=%1 elapsed_ms=%2 startup_req_id=%3")
                                  .arg(name)
                                  .arg(stopwatch.elapsed())
                                  .arg(startupReqId));
    }
    co_return failure;
}

QCoro::Task<HomeStartupSequence::StageFailure> HomeStartupSequence::_getHomeData(QString startupReqId)
{
    auto self = shared_from_this();
    QElapsedTimer stopwatch;
    stopwatch.start();
    HomeCatalogueRequests requests = _requests(startupReqId);
    const QString keynumber = SharedHelper::getString(QStringLiteral("keynumber"));
    const PostResult reply = co_await requests.postHomeData();
    // A failed request is only logged here and is no stage failure, so the coordinator is released
    // as a success.
    if (reply.isFailed()) {
        logTransportFailure(requests, QStringLiteral("get_home_data"), stopwatch.elapsed(), startupReqId);
        co_return std::nullopt;
    }
    if (!HomeCatalogueRequests::isHomeDataSuccess(reply, false)) {
        // An empty code is logged as null; any other code passes through redactSecrets first.
        AppLogger::warn(kTag, QStringLiteral("startup_request_failed stage=get_home_data kind=server code=%1 elapsed_ms=%2 startup_req_id=%3")
                                  .arg(reply.code().isEmpty() ? QStringLiteral("null") : DioClient::redactSecrets(reply.code()))
                                  .arg(stopwatch.elapsed())
                                  .arg(startupReqId));
        // A refusal leaves the menus as bare as a lost connection does, and the client says
        // nothing of it on the bus: the stored menu stands in here.
        co_await readFileData(false);
        co_return std::nullopt;
    }
    AppLogger::info(kTag, QStringLiteral("fetch home data success shopid=%1 elapsed_ms=%2").arg(keynumber).arg(stopwatch.elapsed()));
    const std::optional<HomeMenuApplyError> applyError =
        co_await applyHomeIndexMenuFromApiData(commonDatas::instance(), *reply.json(), kTag, _shopInfoFile);
    if (!applyError)
        co_return std::nullopt;
    // Only a failed write fails the refresh; Home stays, because nothing here calls the fallback.
    if (applyError->kind == HomeMenuApplyError::Kind::writeFailed) {
        // The menus took the reply; only the file still holds the older menu, which must not be
        // read back over them.
        const QString error = errorField(QStringLiteral("FileSystemException"), applyError->text);
        AppLogger::warn(kTag, QStringLiteral("startup_request_failed stage=get_home_data kind=write file=shopInfo.dat "
                                             "elapsed_ms=%1 startup_req_id=%2 error=%3")
                                  .arg(stopwatch.elapsed())
                                  .arg(startupReqId, error));
        co_return error;
    }
    // A reply of the wrong shape is a refusal in other words: the server answered, so the
    // salesperson stays signed in and the stored menu stands in, as it does for a refusal.
    const QString error = errorField(QStringLiteral("HomeMenuApplyError"), applyError->text);
    logStageError(QStringLiteral("get_home_data"), QStringLiteral("payload"), stopwatch.elapsed(), startupReqId, error);
    co_await readFileData(false);
    co_return std::nullopt;
}

QCoro::Task<HomeStartupSequence::StageFailure> HomeStartupSequence::_getDatas(QString startupReqId)
{
    auto self = shared_from_this();
    QElapsedTimer stopwatch;
    stopwatch.start();
    HomeCatalogueRequests requests = _requests(startupReqId);
    // A failed getDatas is logged only and never becomes a stage failure.
    if (!co_await requests.getDatas())
        logTransportFailure(requests, QStringLiteral("get_datas"), stopwatch.elapsed(), startupReqId);
    co_return std::nullopt;
}

QCoro::Task<HomeStartupSequence::StageFailure> HomeStartupSequence::_getZuopinType(QString startupReqId)
{
    auto self = shared_from_this();
    QElapsedTimer stopwatch;
    stopwatch.start();
    HomeCatalogueRequests requests = _requests(startupReqId);
    const HomeCatalogueRequests::CategoryTreeOutcome outcome = co_await requests.getZuopinType();
    // A failed request is only logged; a tree-file write error is also returned as the stage
    // failure.
    if (outcome.requestFailed)
        logTransportFailure(requests, QStringLiteral("get_works_type"), stopwatch.elapsed(), startupReqId);
    else if (outcome.error) {
        // A tree file that could not be written fails the refresh as the menu file does.
        const QString error = errorField(QStringLiteral("FileSystemException"), *outcome.error);
        // The kind text makes the log read "kind=write file=-5images.dat".
        logStageError(QStringLiteral("get_works_type"), QStringLiteral("write file=-5images.dat"), stopwatch.elapsed(),
                      startupReqId, error);
        co_return error;
    }
    co_return std::nullopt;
}

void HomeStartupSequence::_startWorksWarmupDeferred(const QString &startupReqId)
{
    // At most one works fetch runs per sign-in at a time; runWorksWarmup clears the flag when it
    // ends under the same sign-in.
    if (guards().worksWarmupInFlight) {
        AppLogger::info(kTag, QStringLiteral("works_warmup_skipped reason=in_flight"));
        return;
    }
    guards().worksWarmupInFlight = true;
    // The task is not awaited: the fetch goes on apart from the start-up pass, which returns
    // without waiting for it.
    auto run = runWorksWarmup(_requests(startupReqId), startupReqId);
    Q_UNUSED(run)
}

void HomeStartupSequence::_markStartupPhaseCompleted(const QString &reason, const QString &detail)
{
    // Runs once; after a success closed the phase, a later timeout logs nothing.
    if (!_startupPhaseOpen)
        return;
    _startupPhaseOpen = false;
    if (_phaseTimer) {
        _phaseTimer->stop();
        // deleteLater rather than delete, because this can run inside the timer's own timeout
        // signal via _onPhaseTimeout.
        _phaseTimer->deleteLater();
        _phaseTimer = nullptr;
    }
    QString line = QStringLiteral("startup_phase_completed reason=") + reason;
    if (!detail.isEmpty())
        line += u' ' + detail;
    AppLogger::info(kTag, line);
}

void HomeStartupSequence::_onPhaseTimeout()
{
    const HomeStartupGuards &g = guards();
    // The start-up pass is reported before the works fetch when both are in flight.
    const QString stage = g.startupInFlight       ? QStringLiteral("safe_startup_init")
                          : g.worksWarmupInFlight ? QStringLiteral("works_warmup")
                                                  : QStringLiteral("idle");
    // -1 when no start-up has been admitted in this sign-in.
    const qint64 waitMs = g.lastStartupAtMs ? HomeStartupGuards::nowMs() - *g.lastStartupAtMs : -1;
    std::optional<bool> current;
    if (_host.routeIsCurrent)
        current = _host.routeIsCurrent();
    // "unknown" when the host has no route callback or the screen has no route.
    const QString routeText = current ? logFlag(*current) : QStringLiteral("unknown");
    _markStartupPhaseCompleted(QStringLiteral("timeout"),
                               QStringLiteral("in_flight_stage=%1 wait_ms=%2 phase_elapsed_ms=%3 route_is_current=%4")
                                   .arg(stage)
                                   .arg(waitMs)
                                   .arg(_phaseStartedAt.elapsed())
                                   .arg(routeText));
}

QCoro::Task<> HomeStartupSequence::fallbackToLoginOnStartupError(QString stage, QString error, QString stack)
{
    auto self = shared_from_this();
    // Checked in order: a closed phase, an earlier fallback (silent), an unmounted screen, then a
    // screen covering the route.
    if (!_startupPhaseOpen) {
        AppLogger::warn(kTag, QStringLiteral("startup_fallback_ignored stage=") + stage);
        co_return;
    }
    if (_startupFallbackDone)
        co_return;
    if (!_mounted) {
        AppLogger::warn(kTag, QStringLiteral("startup_fallback_ignored stage=%1 reason=unmounted").arg(stage));
        co_return;
    }
    if (_routeKnownCoveredByScreen()) {
        AppLogger::warn(kTag, QStringLiteral("startup_fallback_ignored stage=%1 reason=route_not_current").arg(stage));
        co_return;
    }
    // Set before any effect, so a second failure during this call cannot return to Login again.
    _startupFallbackDone = true;
    AppLogger::error(kTag, QStringLiteral("startup_fallback stage=%1 stack=%2").arg(stage, stack), error);
    // The stored login state is cleared before the screen is replaced, and is cleared even when
    // the host gives no replace callback.
    SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("no"));
    if (_host.replaceWithLogin)
        _host.replaceWithLogin();
}

QCoro::Task<> HomeStartupSequence::readFileData(bool mayReturnToLogin)
{
    auto self = shared_from_this();
    QElapsedTimer stopwatch;
    stopwatch.start();
    // No path exists until _createDir has prepared the shop folder.
    if (!_shopInfoFile) {
        AppLogger::warn(kTag, QStringLiteral("read_local_menu skipped reason=shopInfoPath_null"));
        co_return;
    }
    const QString path = *_shopInfoFile;
    // The file is this screen's sign-in's: once that has ended, its menus are no one's to show.
    const SignInSession::Ticket readUnder = _signIn;
    if (menuReadDropped(readUnder))
        co_return;
    QString failure;
    JsonFileResult read = co_await ShopInfoFile::read(path);
    if (menuReadDropped(readUnder))
        co_return;
    std::optional<Json> decoded = std::move(read.value);
    if (!decoded)
        failure = QStringLiteral("FormatException:shopInfo.dat ") + read.error;
    std::optional<HomeMenuEntry> entry;
    if (failure.isEmpty()) {
        QString error;
        entry = HomeMenuEntry::fromJson(*decoded, &error);
        if (!entry)
            failure = QStringLiteral("TypeError:") + error;
    }
    if (!failure.isEmpty()) {
        AppLogger::error(kTag, QStringLiteral("read local menu failed"), failure);
        if (mayReturnToLogin)
            co_await fallbackToLoginOnStartupError(QStringLiteral("read_local_menu"), failure);
        co_return;
    }

    AppGlobal::instance().setShopTypes(entry->shop_type);
    commonDatas &datas = commonDatas::instance();
    // A missing bannertype is passed as JSON null through jsonText.
    datas.changeBannerType(jsonText(decoded->value("bannertype", Json(nullptr))));
    auto text = [&](const QString &key) { return entry->text(key).value_or(QString()); };
    // An absent name_show value becomes -1, and an absent text becomes an empty string.
    auto show = [&](int n) { return entry->name_show(n).value_or(-1); };
    datas.changeHomeMenu(text(QStringLiteral("name1")), text(QStringLiteral("name_e1")), text(QStringLiteral("name2")),
                         text(QStringLiteral("name_e2")), text(QStringLiteral("name3")), text(QStringLiteral("name_e3")),
                         text(QStringLiteral("name4")), text(QStringLiteral("name_e4")), text(QStringLiteral("name5")),
                         text(QStringLiteral("name_e5")), show(1), show(2), show(3), show(4), show(5));
    QStringList works;
    // The texts are collected in the order homeMenu2Keys() gives.
    for (const QString &key : commonDatas::homeMenu2Keys())
        works << text(key);
    datas.changeHomeMenu2(works);
    // Emitted only after every menu change, so its listeners see the complete menus.
    bus().emit(QStringLiteral("menuChange"), "menuChange");
    AppLogger::info(kTag, QStringLiteral("read local menu success path=%1 size=%2 elapsed_ms=%3")
                              .arg(path)
                              .arg(read.textSize)
                              .arg(stopwatch.elapsed()));
}
