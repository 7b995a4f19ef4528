/*
 * Runs one talk at a time, a recording with a customer held in _currentTalk as a TalkSession and
 * saved to the local store after each step. startTalk moves the talk from a "pending" placeholder
 * through starting to recording, and registers it with the server when an API is attached.
 * finishTalk stops the recorder, appends the closing events, measures the audio and saves the
 * record as uploading. It then releases the talk and hands it to a background upload that
 * registers, sends events, seals or sends audio and finishes. _finishing keeps a finish from
 * running twice and keeps a late start step or live report from overwriting a talk being closed.
 */
#include "talk/talk_session_controller.h"

#include "commons/event_bus.h"
#include "commons/precise_sleep.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/safe_path.h"
#include "commons/storage/shared_helper.h"
#include "provider/customer_context.h"
#include "talk/talk_api_request_error.h"
#include "talk/talk_audio_file.h"
#include "talk/talk_device_info.h"
#include "talk/talk_events.h"
#include "talk/talk_live_uploader.h"
#include "talk/talk_session_api.h"
#include "talk/talk_session_guard.h"
#include "talk/talk_session_local_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>

const QString TalkSessionController::defaultEndAction = QStringLiteral("结束讲单");

namespace {

const QString kTag = QStringLiteral("talk");

// How long startTalk waits after emitting the exclusive-audio event before it draws the id and
// starts recording.
constexpr int kAudioExclusiveWaitMs = 450;
// The longest a finish waits for the recorder to stop. After that the finish goes on, and the stop
// keeps running and is awaited later by the background upload.
constexpr int kStopWaitMs = 4000;
// The longest a finish waits for its closing events to be appended before it loads the stored
// events.
constexpr int kClosingEventsWaitMs = 2000;
// Unforced flushes write tracker reports in batches of at least this many.
constexpr int kEventFlushThreshold = 20;

const QString kUploadTimeoutMessage = QStringLiteral("上传超时，请稍后重试。");
const QString kUploadFailedMessage = QStringLiteral("上传失败，请稍后重试。");
const QString kMissingAudioMessage = QStringLiteral("未找到录音文件，已保留讲单记录，请联系管理员。");
const QString kStartFailedMessage =
    QStringLiteral("无法开始录音。请检查麦克风输入设备是否正常，并关闭占用麦克风的其他应用后重试。");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString statusName(TalkSessionStatus status) { return TalkSessionStatuses::name(status); }

// Request errors give their own text; any other exception gives what() decoded as UTF-8.
QString errorTextOf(const std::exception &e)
{
    if (const auto *request = dynamic_cast<const TalkApiRequestError *>(&e))
        return request->text();
    return QString::fromUtf8(e.what());
}

// A line written at once to the mirror log and then to the file log; not waited for.
void checkpoint(const QString &message)
{
    QCoro::Task<> writing = AppLogger::checkpoint(message);
    Q_UNUSED(writing)
}

QString customerTarget(const TalkSession &record)
{
    // Used as the target of the start and end events. The customer id is preferred, and the phone
    // is used when no id is known.
    return record.customerId.isEmpty() ? record.customerPhone : record.customerId;
}

bool isOneOf(TalkSessionStatus status, std::initializer_list<TalkSessionStatus> values)
{
    return std::find(values.begin(), values.end(), status) != values.end();
}

// Awaits a save and reports a failure in the log; the talk goes on.
QCoro::Task<bool> save(TalkSession record)
{
    QCoro::Task<FileResult> saving = TalkSessionLocalStore::saveSession(record);
    const FileResult saved = co_await std::move(saving);
    if (!saved.ok)
        AppLogger::error(kTag, QStringLiteral("session_save_failed id=") + record.talkSessionId, saved.error);
    // Only startTalk acts on the result: a failed save there aborts the start.
    co_return saved.ok;
}

void saveInBackground(const TalkSession &record)
{
    QCoro::Task<bool> saving = save(record);
    Q_UNUSED(saving)
}

// The talk's own folder, where its recording must lie to be measured or uploaded.
QCoro::Task<std::optional<QString>> talkFolder(TalkSession record)
{
    // Coroutine arguments are named values: GCC 12 destroys a temporary argument twice.
    const QString key = TalkSessionLocalStore::folderKey(record);
    QCoro::Task<std::optional<QString>> resolving = TalkSessionLocalStore::sessionDir(key, record.shopId);
    co_return co_await std::move(resolving);
}

// The recording's path when it lies inside the talk's folder and a file is there; a path elsewhere
// is logged and counts as missing.
QCoro::Task<std::optional<QString>> audioInsideTalk(TalkSession record, QString path)
{
    // An empty path counts as missing, without a warning.
    if (path.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> resolving = talkFolder(record);
    const std::optional<QString> folder = co_await std::move(resolving);
    // A folder that cannot be resolved is treated like a path outside it: it is logged and counts
    // as missing.
    if (!folder || !SafePath::isInside(*folder, path)) {
        AppLogger::warn(kTag, QStringLiteral("audio_path_outside_talk id=%1 path=%2").arg(record.talkSessionId, path));
        co_return std::nullopt;
    }
    // A directory, or a file that has vanished, also counts as missing.
    if (!QFileInfo(path).isFile())
        co_return std::nullopt;
    co_return path;
}

} // namespace

TalkSessionController::TalkSessionController(std::unique_ptr<MacosAvAudioRecorderService> recorder, QObject *parent)
    : TalkSessionControl(parent)
    , _recorder(std::move(recorder))
{
}

TalkSessionController::~TalkSessionController()
{
    // Cuts the recorder subscription and stops the live uploader so neither calls back into a
    // destroyed controller.
    TalkEvents::unbind(this);
    if (_recorderSubscription)
        disconnect(_recorderSubscription);
    if (_liveUploader)
        _liveUploader->stop();
}

// Created on first call and parented to the application object. The QPointer turns null if that
// object deletes the controller, and a later call then builds a new one.
TalkSessionController *TalkSessionController::instance()
{
    static QPointer<TalkSessionController> controller;
    if (!controller) {
        // A controller put in place by someone else (a test's stand-in) keeps its place.
        if (TalkSessionControl::current() != TalkSessionControl::installNotifier())
            return nullptr;
        controller = new TalkSessionController(createTalkRecorder(), QCoreApplication::instance());
        // Binds only when no report target is set, so a target bound earlier keeps receiving
        // reports.
        if (!TalkEvents::bound())
            TalkEvents::bind(controller);
        TalkSessionControl::install(controller);
    }
    return controller;
}

void TalkSessionController::attachApi(DioClient client)
{
    // Each call replaces the stored client, but the API and the live uploader are built only once,
    // from the first client.
    _dioClient = client;
    if (!_api)
        _api = std::make_shared<TalkSessionApi>(client);
    if (!_liveUploader)
        _liveUploader = new TalkLiveUploader(_api, this);
}

TalkSessionStatus TalkSessionController::status() const
{
    // Idle whenever no talk is held, which includes the time after a finish has handed its talk to
    // the background upload.
    return _currentTalk ? _currentTalk->status : TalkSessionStatus::idle;
}

bool TalkSessionController::canChangeCustomer() const { return TalkSessionGuard::canSwitchCustomer(status()); }

void TalkSessionController::_notify() { Q_EMIT changed(); }

void TalkSessionController::_hold(std::optional<TalkSession> record)
{
    _currentTalk = std::move(record);
    if (_currentTalk && _currentTalk->status != TalkSessionStatus::recording) {
        // The tracker writes only for a recording talk; the closing events of a finish need it.
        _tracker.attach(_currentTalk->copyWith({.status = TalkSessionStatus::recording}));
    }
    // Every hold notifies listeners, including a hold of nullopt.
    _notify();
}

// ---- start ---------------------------------------------------------------------------------

std::optional<TalkSessionController::TalkUser> TalkSessionController::_loadCurrentUser()
{
    // The shop comes from the "keynumber" preference and the user from "username". Either one
    // failing CustomerContext::counts makes the login invalid.
    const QString shopId = SharedHelper::getString(QStringLiteral("keynumber"));
    const QString username = SharedHelper::getString(QStringLiteral("username"));
    if (!CustomerContext::counts(shopId) || !CustomerContext::counts(username))
        return std::nullopt;
    return TalkUser{shopId, username};
}

QCoro::Task<QString> TalkSessionController::_newSessionId(QDateTime now, QString shopId)
{
    QCoro::Task<QString> resolving = TalkSessionLocalStore::rootDir(shopId);
    const QString root = co_await std::move(resolving);
    // An id is "TS", then 14 digits of local time, then 4 random digits from 0000 to 9998, which
    // makes 20 characters in all.
    const QString stamp = QStringLiteral("TS") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
    QString id;
    // A second start within the same second must not land in another talk's folder.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        id = stamp + QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(9999), 4, 10, QLatin1Char('0'));
        // If all 10000 draws hit existing folders, the last id drawn is used as it is.
        if (!QFileInfo::exists(root + QLatin1Char('/') + TalkSessionLocalStore::safeId(id)))
            break;
    }
    co_return id;
}

QCoro::Task<> TalkSessionController::_acquireAudioExclusive()
{
    checkpoint(QStringLiteral("audio_exclusive_acquire"));
    // The bus gets true here and false in _releaseAudioExclusive. The sleep that follows gives
    // listeners time to act before recording starts.
    bus().emit(QStringLiteral("talkAudioExclusive"), Json(true));
    QCoro::Task<> waiting = preciseSleep(kAudioExclusiveWaitMs);
    co_await std::move(waiting);
    checkpoint(QStringLiteral("audio_exclusive_ready"));
}

void TalkSessionController::_releaseAudioExclusive()
{
    AppLogger::info(kTag, QStringLiteral("audio_exclusive_release"));
    // A successful finish calls this twice, once after releasing the recorder and once after
    // handing off the upload.
    bus().emit(QStringLiteral("talkAudioExclusive"), Json(false));
}

void TalkSessionController::_listenRecorder()
{
    // Only one subscription is kept: an earlier one is cut before the new connect, so no state is
    // handled twice.
    if (_recorderSubscription)
        disconnect(_recorderSubscription);
    _recorderSubscription = connect(_recorder.get(), &MacosAvAudioRecorderService::stateChanged, this,
                                    [this](TalkRecorderState state) { _onRecorderState(state); });
}

void TalkSessionController::_onRecorderState(TalkRecorderState state)
{
    AppLogger::info(kTag, QStringLiteral("recorder_state_changed state=%1 session_status=%2")
                              .arg(state == TalkRecorderState::record ? QStringLiteral("record") : QStringLiteral("stop"),
                                   _currentTalk ? statusName(_currentTalk->status) : QStringLiteral("-")));
    // Only a stop the controller did not ask for counts here. The talk must be recording and not
    // finishing, because a finish stops the recorder itself.
    if (state == TalkRecorderState::stop && status() == TalkSessionStatus::recording && !_finishing) {
        QCoro::Task<> checking = _handlePossibleInterruption();
        Q_UNUSED(checking)
    }
}

QCoro::Task<> TalkSessionController::_flushEvents(bool force)
{
    // Below the threshold an unforced flush does nothing, and with no talk held the events stay in
    // the tracker.
    if (!_currentTalk || (!force && _tracker.buffered() < kEventFlushThreshold))
        co_return;
    // The batch leaves the tracker before the write, so a failed append is only logged and the
    // batch is not put back.
    const QList<TalkEvent> events = _tracker.drain();
    if (events.isEmpty())
        co_return;
    QCoro::Task<FileResult> appending = TalkSessionLocalStore::appendEvents(*_currentTalk, events);
    const FileResult written = co_await std::move(appending);
    if (!written.ok)
        AppLogger::error(kTag, QStringLiteral("event_batch_failed"), written.error);
}

void TalkSessionController::_persistEventsIfNeeded()
{
    QCoro::Task<> flushing = _flushEvents(false);
    Q_UNUSED(flushing)
}

void TalkSessionController::_startLiveUpload()
{
    if (!_api)
        return;
    if (!_liveUploader)
        _liveUploader = new TalkLiveUploader(_api, this);
    QPointer<TalkSessionController> self(this);
    // The getter reads the held talk on every call, so the uploader sees its latest state. Both
    // callbacks do nothing once the controller is gone.
    _liveUploader->startWithGetter(
        [self]() -> std::optional<TalkSession> { return self ? self->_currentTalk : std::nullopt; },
        [self](const TalkSession &updated) {
            if (self)
                self->_onLiveUpdate(updated);
        });
}

void TalkSessionController::_onLiveUpdate(const TalkSession &updated)
{
    // A report that returns after a finish began carries the talk as it was when it left: only its
    // duration is news, and only while the talk still records.
    if (!_currentTalk || _currentTalk->talkSessionId != updated.talkSessionId
        || _currentTalk->status != TalkSessionStatus::recording)
        return;
    _currentTalk = _currentTalk->copyWith({.durationMs = updated.durationMs});
    // The save is not awaited, so the report callback returns at once.
    saveInBackground(*_currentTalk);
}

void TalkSessionController::_stopLiveUpload()
{
    if (_liveUploader)
        _liveUploader->stop();
}

void TalkSessionController::_resetToIdle()
{
    // Leaves _finishing and the tracker untouched; callers detach the tracker themselves when
    // needed.
    _stopLiveUpload();
    _cancelTicker();
    _currentTalk.reset();
    _notify();
}

QCoro::Task<> TalkSessionController::_abortStarting()
{
    QPointer<TalkSessionController> self(this);
    try {
        // Errors from the cancel are swallowed so the abort still reaches the reset.
        QCoro::Task<> cancelling = _recorder->cancel(false);
        co_await std::move(cancelling);
    } catch (...) {
    }
    if (!self)
        co_return;
    // The placeholder's "pending" id skips clearing the active pointer; only a talk with a drawn
    // id clears it.
    if (_currentTalk && _currentTalk->talkSessionId != QLatin1String("pending"))
        TalkSessionLocalStore::clearActivePointer();
    _releaseAudioExclusive();
    _tracker.detach();
    _resetToIdle();
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::_startFailed(QString userMessage, QString fields,
                                                                               QString errorText, QString checkpointLine)
{
    QPointer<TalkSessionController> self(this);
    // The log is flushed before the abort so the failure lines reach disk first.
    AppLogger::error(kTag, QStringLiteral("recorder_start_failed") + fields, errorText);
    checkpoint(checkpointLine);
    QCoro::Task<> flushing = AppLogger::flush();
    co_await std::move(flushing);
    if (!self)
        co_return userMessage;
    QCoro::Task<> aborting = _abortStarting();
    co_await std::move(aborting);
    co_return userMessage;
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::startTalk()
{
    // Recording must be switched on by the "is_open_luyin" preference holding exactly "1".
    if (SharedHelper::getString(QStringLiteral("is_open_luyin")) != QLatin1String("1"))
        co_return QStringLiteral("未开启录音");
    // A talk already past recording (uploaded, completed, processing or failed) is let go so a new
    // talk can start.
    if (_currentTalk
        && isOneOf(_currentTalk->status, {TalkSessionStatus::uploaded, TalkSessionStatus::completed,
                                          TalkSessionStatus::processing, TalkSessionStatus::failed})) {
        _currentTalk.reset();
        _tracker.detach();
    }
    const TalkSessionStatus held = status();
    // A talk that is starting, recording, stopping or uploading refuses a second start, and an
    // interrupted talk must be settled first.
    if (isOneOf(held, {TalkSessionStatus::starting, TalkSessionStatus::recording, TalkSessionStatus::stopping,
                       TalkSessionStatus::uploading}))
        co_return QStringLiteral("当前正在讲单，请勿重复开始。");
    if (held == TalkSessionStatus::interrupted)
        co_return QStringLiteral("请先处理未完成的讲单。");

    const CurrentCustomer customer = CustomerContext::current();
    const std::optional<TalkUser> user = _loadCurrentUser();
    if (!user)
        co_return QStringLiteral("登录状态已失效，请重新登录。");

    // A talk still held here, in a status none of the checks above names, is reused and moved to
    // starting. Otherwise a placeholder stands in until the real id is drawn.
    if (_currentTalk) {
        _currentTalk = _currentTalk->copyWith({.status = TalkSessionStatus::starting});
    } else {
        TalkSession placeholder;
        placeholder.talkSessionId = placeholder.clientRequestId = QStringLiteral("pending");
        placeholder.shopId = user->shopId;
        placeholder.userId = placeholder.username = user->username;
        placeholder.customerId = customer.id;
        placeholder.customerPhone = customer.phone;
        placeholder.customerName = customer.name;
        placeholder.startedAt = QDateTime::currentDateTime();
        placeholder.status = TalkSessionStatus::starting;
        placeholder.audio = TalkAudioMetadata::empty;
        _currentTalk = placeholder;
    }
    _notify();

    // An ended session must not tear the talk down half-way through its start.
    DioClient::suspendSessionKick(true);
    // Its destructor lifts the suspension on every way out of this coroutine, whether a co_return
    // or an exception.
    struct LiftSuspension
    {
        ~LiftSuspension() { DioClient::suspendSessionKick(false); }
    } lift;

    // After each await, self tells whether the controller was deleted meanwhile; if so, the
    // coroutine returns without touching members.
    QPointer<TalkSessionController> self(this);
    QString failureMessage;
    QString failureFields;
    QString failureError;
    QString failureCheckpoint;
    try {
        try {
            // Failing to re-point the file log only warns; the start goes on.
            QCoro::Task<QString> resolving = resolveShopDataDirectory();
            const QString shopDir = co_await std::move(resolving);
            QCoro::Task<> reattaching = AppLogger::reattachFileSink(shopDir);
            co_await std::move(reattaching);
        } catch (const std::exception &e) {
            AppLogger::warn(kTag, QStringLiteral("log_reattach_on_start_failed err=") + QString::fromUtf8(e.what()));
        }
        if (!self)
            co_return kStartFailedMessage;
        checkpoint(QStringLiteral("startTalk_begin shop=%1 user=%2 log=%3 mirror=%4")
                       .arg(user->shopId, user->username, AppLogger::logFilePath().value_or(QStringLiteral("-")),
                            AppLogger::mirrorLogPath()));

        // Permission is requested only when not already granted. A denial resets to idle directly,
        // with no recorder cancel, because nothing has been acquired yet.
        QCoro::Task<bool> asking = _recorder->hasPermission();
        bool allowed = co_await std::move(asking);
        if (!self)
            co_return kStartFailedMessage;
        checkpoint(QStringLiteral("startTalk_permission=") + flag(allowed));
        if (!allowed) {
            QCoro::Task<bool> requesting = _recorder->requestPermission();
            allowed = co_await std::move(requesting);
            if (!self)
                co_return kStartFailedMessage;
        }
        if (!allowed) {
            _resetToIdle();
            co_return QStringLiteral("无法访问麦克风，请前往系统设置，为本应用开启麦克风权限后重试。");
        }

        // Any exception from here on takes the failure path, whose _abortStarting releases the
        // exclusive audio again.
        QCoro::Task<> exclusive = _acquireAudioExclusive();
        co_await std::move(exclusive);
        QCoro::Task<TalkDeviceInfo> capturing = TalkDeviceInfo::capture();
        const TalkDeviceInfo device = co_await std::move(capturing);
        const QDateTime startedAt = QDateTime::currentDateTime();
        QCoro::Task<QString> drawing = _newSessionId(startedAt, user->shopId);
        const QString id = co_await std::move(drawing);
        const QString extension = QStringLiteral("m4a");
        QCoro::Task<std::optional<QString>> locating = TalkSessionLocalStore::audioPath(id, extension, user->shopId);
        const std::optional<QString> path = co_await std::move(locating);
        if (!self)
            co_return kStartFailedMessage;
        // A missing path is thrown so that it takes the same failure path as a recorder error.
        if (!path)
            throw std::runtime_error("no audio path for the talk");
        checkpoint(QStringLiteral("recorder_prepare id=%1 path=%2 fmt=m4a rate=44100 ch=1").arg(id, *path));

        TalkSession record;
        record.talkSessionId = record.clientRequestId = id;
        record.shopId = user->shopId;
        record.userId = record.username = user->username;
        record.customerId = customer.id;
        record.customerPhone = customer.phone;
        record.customerName = customer.name;
        record.platform = device.platform;
        record.deviceName = device.deviceName;
        record.osVersion = device.osVersion;
        record.appVersion = device.appVersion;
        record.appBuild = device.appBuild;
        record.startedAt = startedAt;
        record.status = TalkSessionStatus::starting;
        record.audio = TalkAudioMetadata::recording(*path);
        // The record is saved as starting before the recorder runs, and a failed save aborts the
        // start.
        QCoro::Task<bool> saving = save(record);
        const bool saved = co_await std::move(saving);
        if (!self)
            co_return kStartFailedMessage;
        if (!saved)
            throw std::runtime_error("the talk record could not be saved");
        // From here on _currentTalk carries the drawn id instead of the placeholder.
        _currentTalk = record;
        _notify();

        checkpoint(QStringLiteral("recorder_start_invoke id=") + id);
        QCoro::Task<> starting = _recorder->start(*path);
        co_await std::move(starting);
        if (!self)
            co_return kStartFailedMessage;
        checkpoint(QStringLiteral("recorder_started id=") + id);
        // Recorder state changes are watched only from here on.
        _listenRecorder();

        // The tracker gets a recording copy, while _currentTalk itself stays starting until the
        // server has been asked.
        TalkSession copy = record.copyWith({.status = TalkSessionStatus::recording});
        _tracker.attach(copy);
        TalkEventTracker::Track opening;
        opening.routeName = QStringLiteral("home");
        opening.pageName = QStringLiteral("首页");
        opening.targetType = QStringLiteral("customer");
        opening.targetId = customerTarget(copy);
        _tracker.track(QStringLiteral("开始讲单"), QStringLiteral("session_start"), opening);
        // Forced, so the start event reaches the event file before the server call.
        QCoro::Task<> flushing = _flushEvents(true);
        co_await std::move(flushing);
        checkpoint(QStringLiteral("recorder_post_start_events_flushed"));

        // A local shared_ptr keeps the API alive across the await. Without an API the server is
        // not asked, and copy keeps its sync flag as it was.
        if (const std::shared_ptr<TalkSessionApi> api = _api) {
            QCoro::Task<TalkApiResult<TalkSessionStartResult>> registering = api->start(copy);
            const TalkApiResult<TalkSessionStartResult> registered = co_await std::move(registering);
            if (!self)
                co_return std::nullopt;
            if (registered.ok()) {
                // An empty or missing server id keeps the local id; the tracker is given the
                // renamed record either way.
                const QString serverId = registered.data() ? registered.data()->talkSessionId : QString();
                copy = copy.copyWith({.talkSessionId = serverId.isEmpty() ? copy.talkSessionId : serverId,
                                      .cloudSynced = true});
                _tracker.setRecord(copy);
                AppLogger::info(kTag, QStringLiteral("talk_session_created id=") + copy.talkSessionId);
            } else {
                copy = copy.copyWith({.cloudSynced = false});
                AppLogger::warn(kTag, QStringLiteral("talk_session_created local_only id=%1 msg=%2")
                                          .arg(copy.talkSessionId, registered.message()));
            }
        }
        // A finish that came while the server was asked owns the talk now.
        if (_finishing || !_currentTalk || _currentTalk->clientRequestId != id
            || _currentTalk->status != TalkSessionStatus::starting)
            co_return std::nullopt;
        // The held talk becomes the recording copy, with the server id and the sync flag.
        _currentTalk = copy;
        QCoro::Task<bool> savingCopy = save(copy);
        co_await std::move(savingCopy);
        if (!self)
            co_return std::nullopt;

        // The limit is refreshed and then applied. The log gives it in whole minutes, truncated,
        // so 179.5 minutes logs as 179.
        QCoro::Task<> refreshing = _refreshRecordingLimit();
        co_await std::move(refreshing);
        if (!self)
            co_return std::nullopt;
        _applyMaxRecordingDuration();
        AppLogger::info(kTag, QStringLiteral("recording_limit_applied minutes=") +
                                  QString::number(std::chrono::duration_cast<std::chrono::minutes>(_maxRecordingDuration).count()));
        _startTicker();
        _notify();
        // Live upload needs a talk the server knows. A talk that is not registered sends its whole
        // audio file after the finish instead.
        if (_currentTalk && _currentTalk->cloudSynced)
            _startLiveUpload();
        co_return std::nullopt;
    } catch (const TalkRecorderException &e) {
        failureMessage = e.message();
        failureError = e.error() ? e.error()->code + QStringLiteral(": ") + e.error()->message : e.message();
        failureCheckpoint = QStringLiteral("recorder_start_failed_user_message=%1 kind=%2 mirror=%3")
                                .arg(e.message(), TalkRecorderException::kindName(e.kind()), AppLogger::mirrorLogPath());
    } catch (const std::exception &e) {
        // Any other exception gives the generic start-failed message and is logged with its what()
        // text.
        failureMessage = kStartFailedMessage;
        failureFields = QStringLiteral(" stack=-");
        failureError = QString::fromUtf8(e.what());
        failureCheckpoint = QStringLiteral("recorder_start_failed_unexpected err=%1 mirror=%2")
                                .arg(QString::fromUtf8(e.what()), AppLogger::mirrorLogPath());
    }
    // A controller deleted during the failure returns the message without aborting.
    if (!self)
        co_return failureMessage;
    QCoro::Task<Message> failing = _startFailed(failureMessage, failureFields, failureError, failureCheckpoint);
    co_return co_await std::move(failing);
}

// ---- finish ----------------------------------------------------------------------------------

TalkSessionController::ReleaseDone TalkSessionController::_releaseRecorder()
{
    // The completer is handed out at once and a detached coroutine completes it, so each caller
    // chooses how long to wait.
    ReleaseDone done = AsyncCompleter<Release>::create();
    // The recorder is passed as a QPointer, so a recorder destroyed meanwhile is skipped and the
    // completion still comes.
    auto run = [](QPointer<MacosAvAudioRecorderService> recorder, ReleaseDone done) -> QCoro::Task<> {
        Release release;
        QString failure;
        try {
            if (recorder) {
                QCoro::Task<std::optional<QString>> stopping = recorder->stop();
                release.path = co_await std::move(stopping);
                // stopped is set only when stop returned. A throw leaves it false and leads to the
                // cancel below.
                release.stopped = true;
            }
        } catch (const std::exception &e) {
            failure = errorTextOf(e);
        }
        // A null recorder completes with an empty release and no cancel.
        if (!release.stopped && recorder) {
            if (!failure.isEmpty())
                AppLogger::error(kTag, QStringLiteral("recorder_stop_failed"), failure);
            // The recording is ended but its file kept: it is the talk's audio all the same.
            try {
                QCoro::Task<> cancelling = recorder->cancel(true);
                co_await std::move(cancelling);
            } catch (...) {
            }
        }
        // Reached on every path, because the cancel's errors are swallowed, so every wait on the
        // completer ends.
        done->complete(release);
    };
    const QPointer<MacosAvAudioRecorderService> recorder(_recorder.get());
    run(recorder, done); // not waited for: a finish waits only so long for it
    return done;
}

QCoro::Task<TalkSessionController::Measure> TalkSessionController::_measure(TalkSession record, QString path)
{
    Measure measure;
    QCoro::Task<std::optional<QString>> checking = audioInsideTalk(record, path);
    const std::optional<QString> inside = co_await std::move(checking);
    // A file outside the talk's folder, or a missing file, gives ok false, so callers keep what
    // the record already holds.
    if (!inside)
        co_return measure;
    QCoro::Task<std::optional<QString>> resolving = talkFolder(record);
    const std::optional<QString> folder = co_await std::move(resolving);
    const QString root = folder.value_or(QString());
    const QString file = *inside;
    // The trim reports the size and, for a playable file, the duration; an unplayable file gets
    // duration 0. A failed trim still counts as measured, using the file's size on disk.
    QCoro::Task<TalkAudioFile::Trim> trimming = TalkAudioFile::trimToWholeFragments(root, file);
    const TalkAudioFile::Trim trim = co_await std::move(trimming);
    measure.ok = true;
    if (trim.ok) {
        measure.fileSize = trim.fileSize;
        measure.durationMs = trim.playable ? trim.durationMs : 0;
    } else {
        AppLogger::warn(kTag, QStringLiteral("audio_trim_failed id=%1 err=%2").arg(record.talkSessionId, trim.error));
        measure.fileSize = QFileInfo(*inside).size();
    }
    co_return measure;
}

TalkSession TalkSessionController::_closedAudio(const TalkSession &record, const QString &path, const Measure &measure,
                                                bool live)
{
    // Only the path is replaced here; the size and duration stay as the record had them.
    TalkAudioMetadata audio = record.audio.copyWith(std::nullopt, std::nullopt, path);
    if (record.endedAt) {
        // A record closed before keeps what it was closed with.
        if (audio.fileSize < 1 && measure.ok)
            audio.fileSize = measure.fileSize;
        // Example: a closed record with fileSize 0 and a measure of 5000 bytes takes 5000, while a
        // nonzero size is kept.
        if (audio.durationMs < 1 && measure.durationMs > 0)
            audio.durationMs = measure.durationMs;
        return record.copyWith({.audio = audio});
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (measure.ok) {
        audio.fileSize = measure.fileSize;
        audio.durationMs = measure.durationMs;
    }
    // A live talk lasts from its start until now, clamped to 0 if the clock went back. Its audio
    // duration comes from the measure.
    if (live) {
        const qint64 talkMs = std::max<qint64>(0, record.startedAt.msecsTo(now));
        return record.copyWith({.endedAt = now, .durationMs = talkMs, .audio = audio});
    }
    // A talk found unfinished later: it ended when its recording did, not now.
    const qint64 recordedMs = std::max<qint64>(0, measure.durationMs);
    // Example: a talk started at 10:00:00 with 90000 ms measured gets endedAt 10:01:30 and
    // durationMs 90000.
    return record.copyWith({.endedAt = record.startedAt.addMSecs(recordedMs), .durationMs = recordedMs, .audio = audio});
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::finishTalk(QString endActionName, bool fromRecovery)
{
    if (!_currentTalk)
        co_return QStringLiteral("没有进行中的讲单。");
    if (_finishing) {
        AppLogger::info(kTag, QStringLiteral("finishTalk_ignored already_finishing"));
        co_return std::nullopt;
    }
    // A recovery skips the status check. Otherwise only a live or unfinished talk can be finished.
    if (!fromRecovery
        && !isOneOf(_currentTalk->status, {TalkSessionStatus::recording, TalkSessionStatus::starting,
                                           TalkSessionStatus::stopping, TalkSessionStatus::interrupted,
                                           TalkSessionStatus::failed, TalkSessionStatus::uploading}))
        co_return QStringLiteral("当前状态无法结束讲单。");

    // Set before the first await, so a second finish, a late start step and an unrequested
    // recorder stop all see it.
    _finishing = true;
    // A snapshot of the talk as the finish found it. Later steps build on this snapshot, not on
    // _currentTalk.
    const TalkSession r = *_currentTalk;
    const QString id = r.talkSessionId;
    // Only a live talk ends now; any other talk ends when its recording did (see _closedAudio).
    const bool live = isOneOf(r.status, {TalkSessionStatus::recording, TalkSessionStatus::starting});
    checkpoint(QStringLiteral("finishTalk_begin id=%1 status=%2").arg(id, statusName(r.status)));
    QPointer<TalkSessionController> self(this);
    QString failure;
    try {
        _currentTalk = r.copyWith({.status = TalkSessionStatus::stopping});
        _notify();
        _stopLiveUpload();
        // The uploader is deleted later and forgotten; a later start builds a new one in
        // _startLiveUpload.
        if (_liveUploader)
            _liveUploader->deleteLater();
        _liveUploader = nullptr;
        _cancelTicker();

        QString path = r.audio.filePath;
        const ReleaseDone release = _releaseRecorder();
        // After 4 s waitAtMost gives nullopt while the stop keeps running. The background upload
        // still awaits that release before it sends the file.
        QCoro::Task<std::optional<Release>> stopping = waitAtMost(release, kStopWaitMs);
        const std::optional<Release> answered = co_await std::move(stopping);
        if (!self)
            co_return std::nullopt;
        if (!answered) {
            AppLogger::warn(kTag, QStringLiteral("recorder_stop_timeout_force_cancel id=") + id);
        } else {
            // A different path reported by the recorder is taken only when it lies in the talk's
            // folder and a file is there.
            if (answered->path && !answered->path->isEmpty() && *answered->path != path) {
                // The recorder names the file it last wrote; it is this talk's only when it lies in
                // the talk's folder.
                QCoro::Task<std::optional<QString>> checking = audioInsideTalk(r, *answered->path);
                const std::optional<QString> inside = co_await std::move(checking);
                if (!self)
                    co_return std::nullopt;
                if (inside)
                    path = *inside;
            }
            if (answered->stopped)
                AppLogger::info(kTag, QStringLiteral("recorder_stopped id=") + id);
        }
        if (_recorderSubscription)
            disconnect(_recorderSubscription);
        _recorderSubscription = {};
        _releaseAudioExclusive();

        // The tracker is re-attached to the snapshot marked recording, so the page-leave and end
        // events are tracked for this talk.
        _tracker.setRecord(r.copyWith({.status = TalkSessionStatus::recording}));
        _tracker.flushPageLeave();
        TalkEventTracker::Track closing;
        closing.targetType = QStringLiteral("customer");
        closing.targetId = customerTarget(r);
        _tracker.track(endActionName, QStringLiteral("session_end"), closing);
        // The closing batch is drained and the tracker detached before the append, so later
        // reports are not added to this batch.
        const QList<TalkEvent> events = _tracker.drain();
        _tracker.detach();
        auto appended = AsyncCompleter<bool>::create();
        auto append = [](TalkSession record, QList<TalkEvent> events, std::shared_ptr<AsyncCompleter<bool>> appended)
            -> QCoro::Task<> {
            QCoro::Task<FileResult> appending = TalkSessionLocalStore::appendEvents(record, events);
            const FileResult written = co_await std::move(appending);
            if (!written.ok)
                AppLogger::error(kTag, QStringLiteral("event_batch_failed id=") + record.talkSessionId, written.error);
            appended->complete(written.ok);
        };
        // Runs without being awaited, and the finish waits at most 2 s for it. eventCount counts
        // only what is in the file when it is loaded, so a slower append is not counted.
        append(r, events, appended);
        QCoro::Task<std::optional<bool>> waitingEvents = waitAtMost(appended, kClosingEventsWaitMs);
        co_await std::move(waitingEvents);
        if (!self)
            co_return std::nullopt;

        // Only a released file is measured: the recorder may still be writing it.
        Measure measure;
        // measured records whether the recorder answered in time. If it did not, only the raw file
        // size is taken, and the full measure waits for the release in the background upload.
        const bool measured = bool(answered);
        if (measured) {
            QCoro::Task<Measure> measuring = _measure(r, path);
            measure = co_await std::move(measuring);
        } else if (QFileInfo(path).isFile()) {
            measure.ok = true;
            measure.fileSize = QFileInfo(path).size();
        }
        const QString key = TalkSessionLocalStore::folderKey(r);
        QCoro::Task<QList<TalkEvent>> loading = TalkSessionLocalStore::loadEvents(key, r.shopId);
        const QList<TalkEvent> stored = co_await std::move(loading);
        if (!self)
            co_return std::nullopt;
        // The closed record moves to uploading with the stored event count and is saved before the
        // talk is let go.
        const TalkSession closed = _closedAudio(r, path, measure, live)
                                       .copyWith({.status = TalkSessionStatus::uploading,
                                                  .eventCount = qint64(stored.size()),
                                                  .statusMessage = QStringLiteral("正在上传汀岚结果...")});
        QCoro::Task<bool> saving = save(closed);
        co_await std::move(saving);
        if (!self)
            co_return std::nullopt;

        // The talk leaves the controller here, so status turns idle and a new start may begin
        // while the upload runs.
        _currentTalk.reset();
        _finishing = false;
        _notify();
        checkpoint(QStringLiteral("finishTalk_ui_released_upload_bg"));

        auto result = AsyncCompleter<bool>::create();
        // Kept so backgroundUploadResult can await the latest upload; a newer finish replaces it.
        _backgroundUpload = result;
        auto upload = [](QPointer<TalkSessionController> self, TalkSession closed, ReleaseDone release, bool measured,
                         std::shared_ptr<AsyncCompleter<bool>> result) -> QCoro::Task<> {
            bool ok = false;
            if (self) {
                QCoro::Task<bool> uploading = self->_backgroundUploadAfterStop(closed, release, measured);
                ok = co_await std::move(uploading);
            }
            result->complete(ok);
        };
        upload(self, closed, release, measured, result); // not waited for
        _releaseAudioExclusive();
        co_return std::nullopt;
    } catch (const std::exception &e) {
        // Only std exceptions reach here. The held talk is dropped and the user is asked to retry,
        // even when the controller is gone.
        failure = QString::fromUtf8(e.what());
    }
    if (self) {
        AppLogger::error(kTag, QStringLiteral("finishTalk_unexpected stack=-"), failure);
        _currentTalk.reset();
        _notify();
        _finishing = false;
        _releaseAudioExclusive();
    }
    co_return QStringLiteral("结束讲单失败，请重试。");
}

QCoro::Task<bool> TalkSessionController::backgroundUploadResult()
{
    // Reports success when no upload was ever started.
    const std::shared_ptr<AsyncCompleter<bool>> upload = _backgroundUpload;
    if (!upload)
        co_return true;
    auto waiting = upload->wait();
    const bool ok = co_await waiting;
    co_return ok;
}

// ---- upload ----------------------------------------------------------------------------------

TalkSession TalkSessionController::_finalRecord(const TalkSession &work, TalkSessionStatus status,
                                                const QString &message, const QString &error)
{
    // The upload's progress stays with the record, so a retry neither registers the talk again
    // nor resends sealed audio.
    return work.copyWith({.status = status, .uploadError = error, .statusMessage = message});
}

QCoro::Task<bool> TalkSessionController::_backgroundUploadAfterStop(TalkSession closed, ReleaseDone release, bool measured)
{
    checkpoint(QStringLiteral("bg_upload_begin id=") + closed.talkSessionId);
    QPointer<TalkSessionController> self(this);
    // The file is uploaded only once the recorder has let go of it.
    auto releasing = release->wait();
    co_await releasing;
    // A finish that timed out on the stop measures here, after the release. A measured duration of
    // 0 or less keeps the record's duration.
    if (!measured) {
        QCoro::Task<Measure> measuring = _measure(closed, closed.audio.filePath);
        const Measure measure = co_await std::move(measuring);
        if (measure.ok) {
            closed = closed.copyWith({.audio = closed.audio.copyWith(
                                          measure.durationMs > 0 ? measure.durationMs : closed.audio.durationMs,
                                          measure.fileSize)});
        }
    }
    if (!self)
        co_return false;

    // The working copy is shared with _runUpload, which updates it as each step is saved. On a
    // timeout, its latest state is what gets saved as failed.
    const WorkingCopy work = std::make_shared<TalkSession>(closed);
    const auto ended = std::make_shared<bool>(false);
    const auto done = AsyncCompleter<bool>::create();
    _runUpload(closed, work, ended, done); // not waited for: it outlives its time limit
    // _uploadLimitMs bounds this wait, not the upload itself.
    QCoro::Task<std::optional<bool>> limited = waitAtMost(done, _uploadLimitMs);
    const std::optional<bool> ok = co_await std::move(limited);
    if (ok)
        co_return *ok;
    // _runUpload sets ended just before it saves its outcome, so a timeout that lands then waits
    // for that save instead of writing over it.
    if (*ended) {
        // The upload ended just now and is saving its own outcome, which must stay the last word.
        auto waiting = done->wait();
        const bool late = co_await waiting;
        co_return late;
    }
    // Saved now, before any later save of the running upload, which then has the last word.
    saveInBackground(_finalRecord(*work, TalkSessionStatus::failed, kUploadTimeoutMessage, kUploadTimeoutMessage));
    AppLogger::warn(kTag, QStringLiteral("bg_upload_failed id=%1 err=%2").arg(closed.talkSessionId, kUploadTimeoutMessage));
    co_return false;
}

QCoro::Task<> TalkSessionController::_runUpload(TalkSession closed, WorkingCopy work, std::shared_ptr<bool> ended,
                                                std::shared_ptr<AsyncCompleter<bool>> done)
{
    QPointer<TalkSessionController> self(this);
    Message message;
    QString unexpected;
    try {
        QCoro::Task<Message> uploading = _uploadPending(closed, work);
        message = co_await std::move(uploading);
    } catch (const std::exception &e) {
        unexpected = errorTextOf(e);
    }
    *ended = true;
    if (!unexpected.isEmpty()) {
        AppLogger::error(kTag, QStringLiteral("bg_upload_unexpected id=") + closed.talkSessionId, unexpected);
        // An unexpected error saves a failure with the generic message and an empty upload error.
        const TalkSession failed = _finalRecord(*work, TalkSessionStatus::failed, kUploadFailedMessage, QString());
        QCoro::Task<bool> saving = save(failed);
        co_await std::move(saving);
        done->complete(false);
        co_return;
    }
    if (message) {
        // The failing step's message becomes both the status message and the upload error.
        const TalkSession failed = _finalRecord(*work, TalkSessionStatus::failed, *message, *message);
        QCoro::Task<bool> saving = save(failed);
        co_await std::move(saving);
        AppLogger::warn(kTag, QStringLiteral("bg_upload_failed id=%1 err=%2").arg(closed.talkSessionId, *message));
        done->complete(false);
        co_return;
    }
    const TalkSession completed = _finalRecord(*work, TalkSessionStatus::completed, QStringLiteral("上传完成"), QString());
    QCoro::Task<bool> saving = save(completed);
    co_await std::move(saving);
    // A talk started meanwhile owns the pointer now; only this talk's own pointer is cleared.
    if (SharedHelper::getString(TalkSessionLocalStore::activePointerKey) == TalkSessionLocalStore::folderKey(*work))
        TalkSessionLocalStore::clearActivePointer();
    AppLogger::info(kTag, QStringLiteral("bg_upload_ok id=") + closed.talkSessionId);
    done->complete(true);
    Q_UNUSED(self)
}

// Updates the held talk only while it is the talk handed in, so a newer talk is not overwritten by
// an older upload.
void TalkSessionController::_holdIfSame(const QString &handedInId, const TalkSession &copy)
{
    if (_currentTalk && _currentTalk->talkSessionId == handedInId) {
        _currentTalk = copy;
        _notify();
    }
}

void TalkSessionController::_publish(const QString &handedInId, const TalkUploadProgress &progress)
{
    // Progress goes out only while the talk handed in is held. A background upload after a finish,
    // whose talk was released, publishes nothing.
    if (_currentTalk && _currentTalk->talkSessionId == handedInId)
        _setUploadProgress(progress);
}

void TalkSessionController::_setUploadProgress(const TalkUploadProgress &progress)
{
    Q_EMIT uploadProgressChanged(progress, progress.hint());
    _notify();
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::uploadPending(TalkSession record)
{
    // A retry of a stored record with no time limit. It writes no failed or completed record; the
    // caller gets the failing step's message, or nullopt on success.
    const WorkingCopy work = std::make_shared<TalkSession>(record);
    QCoro::Task<Message> uploading = _uploadPending(record, work);
    co_return co_await std::move(uploading);
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::_uploadPending(TalkSession record, WorkingCopy work)
{
    // Progress and held-talk updates are keyed to the id the talk had on entry, even after the
    // server renames it.
    const QString handedIn = record.talkSessionId;
    const std::shared_ptr<TalkSessionApi> api = _api;
    QPointer<TalkSessionController> self(this);
    const auto publish = [self, handedIn](TalkUploadPhase phase, qint64 completed = 0, qint64 total = 0) {
        if (self)
            self->_publish(handedIn, TalkUploadProgress(phase, int(completed), int(total)));
    };
    if (!api)
        co_return QStringLiteral("网络服务未就绪，录音已保存在本地，请稍后重试。");

    // A talk the server never registered is registered first. The rename and the sync flag are
    // saved, so a later retry skips this step.
    if (!work->cloudSynced) {
        publish(TalkUploadPhase::syncing);
        AppLogger::info(kTag, QStringLiteral("audio_upload_started phase=start_retry id=") + handedIn);
        QCoro::Task<TalkApiResult<TalkSessionStartResult>> registering = api->start(*work);
        const TalkApiResult<TalkSessionStartResult> registered = co_await std::move(registering);
        if (!registered.ok()) {
            AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=start id=") + handedIn);
            co_return registered.message().isEmpty() ? QStringLiteral("讲单同步失败，请稍后重试。") : registered.message();
        }
        const QString serverId = registered.data() ? registered.data()->talkSessionId : QString();
        *work = work->copyWith({.talkSessionId = serverId.isEmpty() ? work->talkSessionId : serverId, .cloudSynced = true});
        if (self)
            self->_holdIfSame(handedIn, *work);
        QCoro::Task<bool> saving = save(*work);
        co_await std::move(saving);
    }

    // Events are loaded from the folder of the record as it was handed in. When no events are
    // stored, the events step is marked done without a call.
    const QString key = TalkSessionLocalStore::folderKey(record);
    QCoro::Task<QList<TalkEvent>> loading = TalkSessionLocalStore::loadEvents(key, record.shopId);
    QList<TalkEvent> events = co_await std::move(loading);
    if (!events.isEmpty()) {
        publish(TalkUploadPhase::events);
        // Events written before the server named the talk carry its first id.
        for (TalkEvent &event : events)
            event.talkSessionId = work->talkSessionId;
        QCoro::Task<TalkApiResult<void>> sending = api->uploadEvents(events, record.shopId, work->talkSessionId);
        const TalkApiResult<void> sent = co_await std::move(sending);
        if (!sent.ok()) {
            AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=events id=") + handedIn);
            co_return sent.message().isEmpty() ? QStringLiteral("行为轨迹上传失败，请稍后重试。") : sent.message();
        }
        *work = work->copyWith({.eventCount = qint64(events.size()), .eventsUploaded = true});
        QCoro::Task<bool> saving = save(*work);
        co_await std::move(saving);
    } else {
        *work = work->copyWith({.eventsUploaded = true});
    }

    // Sealed audio is on the server already; its local file is no longer needed.
    if (!work->audioSealed) {
        QCoro::Task<std::optional<QString>> checking = audioInsideTalk(*work, work->audio.filePath);
        const std::optional<QString> path = co_await std::move(checking);
        if (!path) {
            AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=missing_file id=") + handedIn);
            co_return kMissingAudioMessage;
        }
        AppLogger::info(kTag, QStringLiteral("audio_upload_started id=%1 chunks_acked=%2")
                                  .arg(handedIn, QString::number(work->chunksAcked)));
        publish(TalkUploadPhase::audio);
        // Live chunks are sealed only when the server has acked at least one chunk and the format
        // is wav, pcm or empty; any other format sends the whole file.
        const QString format = work->audio.format.toLower();
        if (work->chunksAcked > 0
            && (format == QLatin1String("wav") || format == QLatin1String("pcm") || format.isEmpty())) {
            QCoro::Task<bool> sealing = _uploadLiveChunks(work, api);
            co_await std::move(sealing);
        }
        // A failed seal leaves audioSealed false, so the whole file is sent instead.
        if (!work->audioSealed) {
            const TalkSessionApi::Progress progress = [publish](qint64 completed, qint64 total, bool) {
                publish(TalkUploadPhase::audio, completed, total);
            };
            QCoro::Task<TalkApiResult<QString>> sending =
                api->uploadAudio(*path, work->audio, record.shopId, work->talkSessionId, progress);
            const TalkApiResult<QString> sent = co_await std::move(sending);
            if (!sent.ok()) {
                AppLogger::warn(kTag, QStringLiteral("audio_upload_failed id=") + handedIn);
                co_return sent.message().isEmpty() ? QStringLiteral("录音上传失败，请稍后重试。") : sent.message();
            }
            *work = work->copyWith({.audioUrl = sent.data().value_or(QString()), .audioUploaded = true, .audioSealed = true});
            QCoro::Task<bool> saving = save(*work);
            co_await std::move(saving);
            AppLogger::info(kTag, QStringLiteral("audio_uploaded id=") + handedIn);
        }
    }

    publish(TalkUploadPhase::finishing);
    // The finish reports the count of events just loaded, which is 0 when none were stored.
    QCoro::Task<TalkApiResult<void>> finishing = api->finish(*work, events.size());
    const TalkApiResult<void> finished = co_await std::move(finishing);
    if (!finished.ok()) {
        AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=finish id=") + handedIn);
        co_return finished.message().isEmpty() ? QStringLiteral("讲单提交失败，请稍后重试。") : finished.message();
    }
    *work = work->copyWith({.status = TalkSessionStatus::uploaded});
    QCoro::Task<bool> saving = save(*work);
    co_await std::move(saving);
    if (self)
        self->_holdIfSame(handedIn, *work);
    co_return std::nullopt;
}

QCoro::Task<bool> TalkSessionController::_uploadLiveChunks(WorkingCopy work, std::shared_ptr<TalkSessionApi> api)
{
    // A one-off uploader bound to the working copy. Each update it makes is kept in the copy and
    // saved without waiting.
    TalkLiveUploader uploader(api);
    const TalkLiveUploader::Updater updater = [work](const TalkSession &updated) {
        *work = updated;
        saveInBackground(updated);
    };
    const TalkLiveUploader::Getter getter = [work]() -> std::optional<TalkSession> { return *work; };
    QCoro::Task<std::optional<TalkSession>> pumping = uploader.pump(true, updater, getter);
    co_await std::move(pumping);
    // The seal is given the file's current size on disk.
    const qint64 length = QFileInfo(work->audio.filePath).size();
    QCoro::Task<TalkApiResultSeal> sealing = uploader.seal(*work, length);
    const TalkApiResultSeal seal = co_await std::move(sealing);
    if (!seal.ok) {
        AppLogger::warn(kTag, QStringLiteral("audio_seal_failed fallback_full id=") + work->talkSessionId);
        co_return false;
    }
    // The duration falls back from the seal to the talk's duration, then its start-to-end span,
    // then the audio's own. Example: seal 0, talk 0 and a span of 61000 give 61000.
    qint64 audioMs = seal.durationMs;
    if (audioMs < 1)
        audioMs = work->durationMs >= 1 ? work->durationMs
                  : work->endedAt       ? work->startedAt.msecsTo(*work->endedAt)
                                        : work->audio.durationMs;
    // A span still below 1 falls back to the audio's duration, floored at 0.
    if (audioMs < 1)
        audioMs = std::max<qint64>(0, work->audio.durationMs);
    const TalkAudioMetadata audio = work->audio.copyWith(audioMs >= 1 ? audioMs : work->audio.durationMs,
                                                         seal.fileSize >= 1 ? seal.fileSize : work->audio.fileSize);
    *work = work->copyWith({.durationMs = audioMs >= 1 ? audioMs : work->durationMs,
                            .audio = audio,
                            .audioUrl = seal.audioUrl,
                            .audioUploaded = true,
                            .audioSealed = true});
    QCoro::Task<bool> saving = save(*work);
    co_await std::move(saving);
    AppLogger::info(kTag, QStringLiteral("audio_sealed id=") + work->talkSessionId);
    co_return true;
}

// ---- reports and exit ------------------------------------------------------------------------

void TalkSessionController::onRouteNameChanged(const QString &routeName)
{
    // Each report goes to the tracker first, then triggers a batched flush once enough reports are
    // buffered.
    _tracker.onRouteNameChanged(routeName);
    _persistEventsIfNeeded();
}

void TalkSessionController::trackClick(const QString &action, const Json &metadata,
                                       const std::optional<QString> &pageName, const QString &targetId,
                                       const QString &targetName, const QString &targetType)
{
    _tracker.trackClick(action, metadata, pageName, targetId, targetName, targetType);
    _persistEventsIfNeeded();
}

void TalkSessionController::onPageEnter(const QString &pageLabel, const QString &routeName, const QString &targetId,
                                        const QString &targetName, const QString &targetType)
{
    _tracker.onPageEnter(pageLabel, routeName, targetId, targetName, targetType);
    _persistEventsIfNeeded();
}

QCoro::Task<> TalkSessionController::ensureExitGuards()
{
    // No close guard yet: closing the window simply ends the application.
    co_return;
}

QCoro::Task<> TalkSessionController::prepareForExit(QString reason)
{
    // Until the exit guards exist, a talk still held is at least closed and handed to the upload.
    if (!_currentTalk || _finishing)
        co_return;
    const TalkSessionStatus held = _currentTalk->status;
    if (!isOneOf(held, {TalkSessionStatus::recording, TalkSessionStatus::starting, TalkSessionStatus::interrupted,
                        TalkSessionStatus::failed, TalkSessionStatus::uploading, TalkSessionStatus::stopping}))
        co_return;
    AppLogger::info(kTag, QStringLiteral("prepare_for_exit reason=") + reason);
    // A talk that is not live is passed as a recovery, so finishTalk skips its status check.
    const bool fromRecovery = isOneOf(held, {TalkSessionStatus::interrupted, TalkSessionStatus::failed,
                                             TalkSessionStatus::uploading, TalkSessionStatus::stopping});
    const QString action = QStringLiteral("退出时自动结束并上传");
    // The finish's message is dropped; what remains is its logging and the record it saved.
    QCoro::Task<Message> finishing = finishTalk(action, fromRecovery);
    co_await std::move(finishing);
}
