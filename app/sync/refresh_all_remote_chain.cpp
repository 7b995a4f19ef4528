/*
 * Runs a forced refresh of the catalogue once the home refresh coordinator admits it, and retries
 * on a timer while another refresh holds the coordinator. The timer calls
 * _runRefreshAllRemoteChain, which checks the sign-in, takes the coordinator, re-allows the sync
 * and starts _runStages without waiting for it. _runStages sends the stages in order, stops
 * sending after the first error or once the sign-in has ended, and then releases the coordinator
 * with the outcome. _phase moves from waiting to running, or straight to ended, and only a waiting
 * chain can start, retry or be dropped.
 */
#include "sync/refresh_all_remote_chain.h"

#include "commons/event_bus.h"
#include "commons/net/home_refresh_coordinator.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "sync/home_catalogue_requests.h"
#include "sync/home_index_menu_sync.h"

#include <exception>

namespace {

const QString &kTag = RefreshAllRemoteChain::kTag;

// Shared by every chain and set only through setDelaysForTests; while it is nullopt, the class
// constant applies.
std::optional<int> &startDelayOverride()
{
    static std::optional<int> delay;
    return delay;
}

std::optional<int> &retryDelayOverride()
{
    static std::optional<int> delay;
    return delay;
}

int retryDelayMs() { return retryDelayOverride().value_or(RefreshAllRemoteChain::kRetryDelayMs); }

// A stage's failure: a reply of an unexpected form, or a file that could not be written.
using StageError = std::optional<QString>;

// A home reply that isHomeDataSuccess rejects ends this stage without an error, so the later
// stages still run. Only a menu file that cannot be written becomes a stage error.
QCoro::Task<StageError> getHomeData(HomeCatalogueRequests &requests, std::optional<QString> shopInfoFile)
{
    const PostResult reply = co_await requests.postHomeData();
    if (!HomeCatalogueRequests::isHomeDataSuccess(reply, true))
        co_return std::nullopt;
    if (!shopInfoFile) {
        AppLogger::warn(kTag, QStringLiteral("_getHomeData menu sync skipped shopInfoPath not ready"));
        co_return std::nullopt;
    }
    const std::optional<HomeMenuApplyError> error =
        co_await applyHomeIndexMenuFromApiData(commonDatas::instance(), *reply.json(), kTag, *shopInfoFile);
    if (!error)
        co_return std::nullopt;
    // A menu file that cannot be written fails the refresh like any other file of it: the menus
    // shown are newer than the file the next offline start reads.
    if (error->kind == HomeMenuApplyError::Kind::writeFailed) {
        // This text is handed to the coordinator's release as the refresh's failure, so the chain
        // stops here.
        const QString failure = QStringLiteral("FileSystemException:shopInfo.dat ") + error->text;
        AppLogger::warn(kTag, QStringLiteral("refresh_all stage_failed stage=get_home_data kind=write file=shopInfo.dat error=")
                                  + HomeRefreshCoordinator::shortenForLog(failure));
        co_return failure;
    }
    // Like a refusal, a home reply that cannot be applied leaves the menus and their file as they
    // were; the rest of the catalogue is still refreshed.
    AppLogger::warn(kTag, QStringLiteral("refresh_all stage_refused stage=get_home_data error=HomeMenuApplyError:")
                              + HomeRefreshCoordinator::shortenForLog(error->text));
    co_return std::nullopt;
}

QCoro::Task<StageError> getZuopinType(HomeCatalogueRequests &requests)
{
    const HomeCatalogueRequests::CategoryTreeOutcome outcome = co_await requests.getZuopinType();
    co_return outcome.error;
}

QCoro::Task<StageError> getZuopin(HomeCatalogueRequests &requests)
{
    const HomeCatalogueRequests::WorksOutcome outcome =
        co_await requests.getZuopin(HomeCatalogueRequests::refreshWorksLimits());
    if (outcome.error)
        co_return outcome.error;
    // An incomplete works fetch is only logged and is not an error. It is not logged once the
    // sign-in has ended, because that ending is what cut the fetch short.
    if (!outcome.complete && !requests.signInEnded())
        AppLogger::warn(kTag, QStringLiteral("works_fetch_incomplete reason=%1 items=%2 has_network=%3")
                                  .arg(outcome.reason)
                                  .arg(outcome.items)
                                  .arg(logFlag(outcome.network)));
    co_return std::nullopt;
}

} // namespace

RefreshAllRemoteChain::RefreshAllRemoteChain(DioClient client, QObject *parent)
    : QObject(parent), _client(std::move(client))
{
    // Single-shot, so each start() arms exactly one attempt; only startDetached and
    // _scheduleRefreshChainRetry arm it.
    _attemptTimer.setSingleShot(true);
    connect(&_attemptTimer, &QTimer::timeout, this, &RefreshAllRemoteChain::_runRefreshAllRemoteChain);
    // The lambda captures this, so the destructor has to take it off the bus before the object is
    // gone.
    _logoutListener = bus().on(QStringLiteral("logout"), [this](const Json &) { _onLogout(); });
}

RefreshAllRemoteChain::~RefreshAllRemoteChain() { bus().off(QStringLiteral("logout"), _logoutListener); }

RefreshAllRemoteChain *RefreshAllRemoteChain::startDetached(DioClient client, int delayMs)
{
    auto *chain = new RefreshAllRemoteChain(std::move(client));
    // ended() is emitted when the chain is given up, when it is dropped, and after the stages if
    // the object still exists, so each of these frees the chain.
    connect(chain, &RefreshAllRemoteChain::ended, chain, &QObject::deleteLater);
    chain->_attemptTimer.start(delayMs);
    return chain;
}

void RefreshAllRemoteChain::setDelaysForTests(std::optional<int> startDelay, std::optional<int> retryDelay)
{
    startDelayOverride() = startDelay;
    retryDelayOverride() = retryDelay;
}

int RefreshAllRemoteChain::startDelayMs() { return startDelayOverride().value_or(kStartDelayMs); }

void RefreshAllRemoteChain::_runRefreshAllRemoteChain()
{
    // A late timeout after the chain has started or ended does nothing.
    if (_phase != Phase::waiting)
        return;
    // A chain whose sign-in is no longer current is dropped without sending "allowUpload"; the
    // next sign-in re-allows the sync.
    if (!_signIn.isCurrent()) {
        _drop(QStringLiteral("signed_out"));
        return;
    }
    // A refusal counts toward the retry limit.
    if (!HomeRefreshCoordinator::tryAcquire(true)) {
        AppLogger::info(kTag, QStringLiteral("refresh_all remote chain skipped reason=coordinator"));
        _scheduleRefreshChainRetry();
        return;
    }
    _phase = Phase::running;
    // The attempt count is reset because a running chain never retries.
    _attemptTimer.stop();
    _attempts = 0;
    // The sync is re-allowed before any stage sends, so the replies arriving on the bus are taken.
    bus().emit(QStringLiteral("allowUpload"), Json("aaa"));
    AppLogger::info(kTag, QStringLiteral("refresh_all remote chain started"));
    _runStages(_client, QPointer<RefreshAllRemoteChain>(this), _signIn); // not waited for: it may outlive this object
}

void RefreshAllRemoteChain::_scheduleRefreshChainRetry()
{
    // With kMaxRetries at 8, the first attempt plus eight retries are tried. The ninth refusal
    // arrives with _attempts at 8 and gives up.
    if (_attempts < kMaxRetries) {
        ++_attempts;
        _attemptTimer.stop();
        _attemptTimer.start(retryDelayMs());
        AppLogger::info(kTag, QStringLiteral("refresh_all remote chain retry scheduled in_s=%1 attempt=%2")
                                  .arg(kRetryDelayMs / 1000)
                                  .arg(_attempts));
        return;
    }
    AppLogger::warn(kTag, QStringLiteral("refresh_all remote chain abandoned after max_retries=%1").arg(kMaxRetries));
    // Giving up still re-allows the sync so that it does not stay switched off, but no request is
    // sent.
    _attempts = 0;
    _phase = Phase::ended;
    bus().emit(QStringLiteral("allowUpload"), Json("aaa"));
    Q_EMIT ended();
}

void RefreshAllRemoteChain::_onLogout()
{
    // A running chain ignores the logout, since its stages check the sign-in themselves.
    if (_phase == Phase::waiting)
        _drop(QStringLiteral("logout"));
}

void RefreshAllRemoteChain::_drop(const QString &reason)
{
    _attemptTimer.stop();
    _phase = Phase::ended;
    AppLogger::info(kTag, QStringLiteral("refresh_all remote chain dropped reason=") + reason);
    Q_EMIT ended();
}

// Static, and taking the client and ticket by value, so nothing in it refers to the chain object,
// which may be deleted while a request is pending.
QCoro::Task<> RefreshAllRemoteChain::_runStages(DioClient client, QPointer<RefreshAllRemoteChain> owner,
                                                SignInSession::Ticket signIn)
{
    StageError error;
    try {
        const QString shopId = SharedHelper::getString(QStringLiteral("keynumber"));
        HomeCatalogueRequests requests(client, shopId, QString(), signIn);
        // A stage that found the sign-in ended has dropped what it got; the rest send nothing.
        const auto goOn = [&] { return !error && !requests.signInEnded(); };
        const QString shopDir = co_await resolveShopDataDirectory();
        QString shopInfoPath;
        if (goOn())
            error = HomeCatalogueRequests::ensureShopFolderFiles(shopDir, &shopInfoPath);
        // The home stage gets the shopInfo path only when the folder stage succeeded.
        const std::optional<QString> shopInfoFile = error ? std::nullopt : std::optional<QString>(shopInfoPath);
        if (goOn())
            error = co_await getHomeData(requests, shopInfoFile);
        // The outcome of this stage is not turned into an error; only the sign-in check can stop
        // the stages after it.
        if (goOn())
            co_await requests.getDatas();
        if (goOn())
            error = co_await getZuopinType(requests);
        if (goOn())
            error = co_await getZuopin(requests);
    } catch (const std::exception &exception) {
        // An exception still leads to the coordinator being released, as a failed refresh.
        error = QStringLiteral("Exception:") + QString::fromUtf8(exception.what());
    }
    if (error)
        HomeRefreshCoordinator::release(HomeRefreshCoordinator::shortenForLog(*error), false, signIn);
    else
        HomeRefreshCoordinator::release(std::nullopt, true, signIn);
    // owner is null when the chain object was deleted while the stages ran; then only the
    // coordinator is released.
    if (owner) {
        owner->_phase = Phase::ended;
        Q_EMIT owner->ended();
    }
}
