/*
 * Runs the app-wide talk from start to upload and keeps a saved record of each step. A start asks
 * for the microphone, takes the audio exclusively, saves a record and starts the recorder; a
 * ticker then counts recording time and forces an end at the server's limit. A finish stops the
 * recorder, appends the closing events, measures the file and hands an upload to the background,
 * which registers the talk and then sends its events, its audio and a finishing call. Each step
 * writes its progress into the saved record, so bootstrap recovery and retries send only what is
 * still missing. Exits, logouts and window closes take the held talk through their own paths;
 * _startEpoch, _finishing, _clearing and _windowCloseHandling keep those paths and a running start
 * from working on the same talk at once.
 */
#include "features/talk/talk_session_controller.h"

#include "commons/event_bus.h"
#include "commons/precise_sleep.h"
#include "commons/platform/exit_watch.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/safe_path.h"
#include "commons/storage/shared_helper.h"
#include "provider/customer_context.h"
#include "features/talk/talk_api_request_error.h"
#include "features/talk/talk_audio_file.h"
#include "features/talk/talk_device_info.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_live_uploader.h"
#include "features/talk/talk_session_api.h"
#include "features/talk/talk_session_guard.h"
#include "features/talk/talk_recording_limit.h"
#include "features/talk/talk_session_local_store.h"
#include "features/talk/talk_session_recovery.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/window_manager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <limits>
#include <algorithm>

// The end action written into the closing session_end event when a caller names none.
const QString TalkSessionController::defaultEndAction = QStringLiteral("结束讲单");

namespace {

const QString kTag = QStringLiteral("talk");

// The wait after exclusive audio is announced on the bus. Nothing confirms that listeners let go;
// the start simply waits this long.
constexpr int kAudioExclusiveWaitMs = 450;
// How long a finish waits for the recorder to let go. Past it, the finish goes on and measures
// only the file's size.
constexpr int kStopWaitMs = 4000;
// The closing events' append is waited for at most this long; the append itself keeps running.
constexpr int kClosingEventsWaitMs = 2000;
// Buffered events are written to disk once 20 have gathered, unless a flush is forced.
constexpr int kEventFlushThreshold = 20;

const QString kUploadTimeoutMessage = QStringLiteral("上传超时，请稍后重试。");
const QString kUploadFailedMessage = QStringLiteral("上传失败，请稍后重试。");
const QString kMissingAudioMessage = QStringLiteral("未找到录音文件，已保留讲单记录，请联系管理员。");
const QString kStartFailedMessage =
    QStringLiteral("无法开始录音。请检查麦克风输入设备是否正常，并关闭占用麦克风的其他应用后重试。");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The ticker fires every 1000 ms of scaled time.
constexpr int kTickMs = 1000;
// The first 30 ticks each log a heartbeat, which covers about the first 30 seconds of a talk.
constexpr int kHeartbeatTicks = 30;
// Bootstrap waits this long before it resumes leftover talks.
constexpr int kResumeDelayMs = 800;
constexpr int kExitWaitStepMs = 100;
// An exit waits at most 30 × 100 ms = 3 s for a finish that is already running.
constexpr int kExitWaitSteps = 30;
// The exit's recorder check is capped at 500 ms; a timeout counts as not recording.
constexpr int kExitRecorderCheckMs = 500;
constexpr int kCloseStopMs = 2000;
constexpr int kCloseCancelMs = 500;
constexpr int kCloseSaveMs = 300;
constexpr int kCloseEventsMs = 4000;
constexpr int kCloseAudioMs = 18000;
constexpr int kCloseFinishMs = 4000;
constexpr int kCloseReportMs = 1500;
// The limits sum to 2000 + 500 + 4×300 + 300 + 4000 + 18000 + 4000 + 1500 + 200 = 31,700 ms, to
// which ExitWatch's idle limit is added. The 4×300 is the closing-events append and the single 300
// a record save.
constexpr int kClosePreventOffMs = 200;
// The close of a recording talk: each of its steps at its limit, then the idle exit.
constexpr std::chrono::milliseconds kCloseWorkLimit{kCloseStopMs + kCloseCancelMs + 4 * kCloseSaveMs + kCloseSaveMs
                                                    + kCloseEventsMs + kCloseAudioMs + kCloseFinishMs + kCloseReportMs
                                                    + kClosePreventOffMs + ExitWatch::kIdleLimit.count()};

// The end action of a talk that an exit or a window close ends.
const QString kExitEndAction = QStringLiteral("退出时自动结束并上传");
// The end action of a leftover talk closed by recovery.
const QString kResumeEndAction = QStringLiteral("自动续传未完成讲单");
const QString kPendingExitText = QStringLiteral("正在保存讲单...");

// Read by elapsedMs() and by the ticker's interval; 1.0 runs the talk in real time.
double g_timeScale = 1.0;
// When set, the window-close path calls it in place of QCoreApplication::exit.
std::function<void(int)> g_exitHandler;

// The task's value, or nullopt once limitMs passes first; the task goes on either way.
template<typename T>
QCoro::Task<std::optional<T>> withinLimit(QCoro::Task<T> task, int limitMs)
{
    // The completer is shared by the runner and the waiter. A throw completes it with nullopt, so
    // callers cannot tell an error from a timeout.
    auto done = AsyncCompleter<std::optional<T>>::create();
    auto run = [](QCoro::Task<T> task, std::shared_ptr<AsyncCompleter<std::optional<T>>> done) -> QCoro::Task<> {
        try {
            T value = co_await std::move(task);
            done->complete(std::move(value));
        } catch (...) {
            done->complete(std::nullopt);
        }
    };
    // The task is moved into the runner coroutine, which keeps it alive after the limit has
    // passed.
    run(std::move(task), done); // not waited for: the limit may win
    QCoro::Task<std::optional<std::optional<T>>> waiting = waitAtMost(done, limitMs);
    const std::optional<std::optional<T>> value = co_await std::move(waiting);
    // The outer optional is empty on a timeout and the inner one on an error; both give nullopt.
    co_return value ? *value : std::nullopt;
}

// True when the task ended within limitMs without an error.
QCoro::Task<bool> doneWithinLimit(QCoro::Task<> task, int limitMs)
{
    // Turns a void task into true on completion. An exception in it becomes nullopt in
    // withinLimit, and so false here.
    auto wrap = [](QCoro::Task<> task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    };
    QCoro::Task<bool> wrapped = wrap(std::move(task));
    QCoro::Task<std::optional<bool>> limited = withinLimit(std::move(wrapped), limitMs);
    const std::optional<bool> ok = co_await std::move(limited);
    co_return ok.value_or(false);
}

QString statusName(TalkSessionStatus status) { return TalkSessionStatuses::name(status); }

QString errorTextOf(const std::exception &e)
{
    // An API request error supplies its own text; any other exception supplies what().
    if (const auto *request = dynamic_cast<const TalkApiRequestError *>(&e))
        return request->text();
    return QString::fromUtf8(e.what());
}

// A line written at once to the mirror log and then to the file log; not waited for.
void checkpoint(const QString &message)
{
    // The write task is dropped, so the line may land after the caller has moved on.
    QCoro::Task<> writing = AppLogger::checkpoint(message);
    Q_UNUSED(writing)
}

QString customerTarget(const TalkSession &record)
{
    // The customer id when there is one, the phone otherwise; this is the closing events' target
    // id.
    return record.customerId.isEmpty() ? record.customerPhone : record.customerId;
}

bool isOneOf(TalkSessionStatus status, std::initializer_list<TalkSessionStatus> values)
{
    return std::find(values.begin(), values.end(), status) != values.end();
}

// Awaits a save and reports a failure in the log; the talk goes on.
QCoro::Task<bool> save(TalkSession record)
{
    // Callers may ignore the result, because a failed save is already logged here.
    QCoro::Task<FileResult> saving = TalkSessionLocalStore::saveSession(record);
    const FileResult saved = co_await std::move(saving);
    if (!saved.ok)
        AppLogger::error(kTag, QStringLiteral("session_save_failed id=") + record.talkSessionId, saved.error);
    co_return saved.ok;
}

void saveInBackground(const TalkSession &record)
{
    // The record is taken by value into save(), so the caller's copy may change or go away at
    // once.
    QCoro::Task<bool> saving = save(record);
    Q_UNUSED(saving)
}

// The talk's own folder, where its recording must lie to be measured or uploaded.
QCoro::Task<std::optional<QString>> talkFolder(TalkSession record)
{
    // Coroutine arguments are named values: GCC 12 destroys a temporary argument twice.
    const QString key = TalkSessionLocalStore::folderKey(record);
    // The folder is found from the record's folder key and its shop.
    QCoro::Task<std::optional<QString>> resolving = TalkSessionLocalStore::sessionDir(key, record.shopId);
    co_return co_await std::move(resolving);
}

// The recording's path when it lies inside the talk's folder and a file is there; a path elsewhere
// is logged and counts as missing.
QCoro::Task<std::optional<QString>> audioInsideTalk(TalkSession record, QString path)
{
    // An empty path counts as missing without a log line.
    if (path.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> resolving = talkFolder(record);
    const std::optional<QString> folder = co_await std::move(resolving);
    // A folder that cannot be found is logged the same way as a path outside it.
    if (!folder || !SafePath::isInside(*folder, path)) {
        AppLogger::warn(kTag, QStringLiteral("audio_path_outside_talk id=%1 path=%2").arg(record.talkSessionId, path));
        co_return std::nullopt;
    }
    // A path inside the folder with no regular file behind it is missing, and is not logged.
    if (!QFileInfo(path).isFile())
        co_return std::nullopt;
    co_return path;
}

} // namespace

TalkSessionController::TalkSessionController(std::unique_ptr<TalkRecorderClient> recorder, QObject *parent)
    : TalkSessionControl(parent)
    , _recorder(std::move(recorder))
{
    // The retry hooks read live controller state: retries stop during an exit, a clear or a window
    // close. They wait while a talk is held, a finish runs, an upload runs (even one past its
    // limit) or bootstrap recovery is unfinished.
    TalkSessionRecovery::Retry retry;
    retry.stopped = [this] { return bool(_exitFuture) || _clearing || _windowCloseHandling; };
    retry.busy = [this] {
        return _currentTalk || _finishing || _uploadsRunning > 0 || (_recovery && !_recovery->isCompleted());
    };
    // A retry searches with an empty skip set, so talks this process started count too, unlike at
    // bootstrap.
    retry.find = [this] { return _findUnfinishedTalks({}); };
    retry.resume = [this](QList<TalkSession> talks) { return _resumeUploads(std::move(talks)); };
    // Parented to the controller, so the retries end with it.
    _retries = new TalkSessionRecovery(std::move(retry), this);
}

TalkSessionController::~TalkSessionController()
{
    // The destructor unbinds the event sink and stops live chunk upload; the held talk is neither
    // saved nor cleared here.
    TalkEvents::unbind(this);
    if (_recorderSubscription)
        disconnect(_recorderSubscription);
    if (_liveUploader)
        _liveUploader->stop();
}

TalkSessionController *TalkSessionController::instance()
{
    // The QPointer lets a destroyed controller be made again on the next call.
    static QPointer<TalkSessionController> controller;
    if (!controller) {
        // A controller put in place by someone else (a test's stand-in) keeps its place.
        if (TalkSessionControl::current() != TalkSessionControl::installNotifier())
            return nullptr;
        // Parented to the application object. Events are bound to it only when nothing else holds
        // them, and installing it makes it what current() returns and what the button follows.
        controller = new TalkSessionController(createTalkRecorder(), QCoreApplication::instance());
        if (!TalkEvents::bound())
            TalkEvents::bind(controller);
        TalkSessionControl::install(controller);
    }
    return controller;
}

void TalkSessionController::attachApi(DioClient client)
{
    // _dioClient follows every call and is used to refresh the recording limit. The api and the
    // live uploader are made only on the first call, so they keep the client they were made with.
    _dioClient = client;
    if (!_api)
        _api = std::make_shared<TalkSessionApi>(client);
    if (!_liveUploader)
        _liveUploader = new TalkLiveUploader(_api, this);
}

TalkSessionStatus TalkSessionController::status() const
{
    // With no talk held the status is idle, whatever happened to the last one.
    return _currentTalk ? _currentTalk->status : TalkSessionStatus::idle;
}

bool TalkSessionController::canChangeCustomer() const { return TalkSessionGuard::canSwitchCustomer(status()); }

void TalkSessionController::_notify() { Q_EMIT changed(); }

void TalkSessionController::_hold(std::optional<TalkSession> record)
{
    // The change signal always fires, even when the same record is held again.
    _currentTalk = std::move(record);
    if (_currentTalk && _currentTalk->status != TalkSessionStatus::recording) {
        // The tracker writes only for a recording talk; the closing events of a finish need it.
        _tracker.attach(_currentTalk->copyWith({.status = TalkSessionStatus::recording}));
    }
    _notify();
}

// ---- start ---------------------------------------------------------------------------------

std::optional<TalkSessionController::TalkUser> TalkSessionController::_loadCurrentUser()
{
    const QString shopId = SharedHelper::getString(QStringLiteral("keynumber"));
    const QString username = SharedHelper::getString(QStringLiteral("username"));
    // Both the shop id and the username must count as set; when either does not, there is no user
    // and a start fails with the login message.
    if (!CustomerContext::counts(shopId) || !CustomerContext::counts(username))
        return std::nullopt;
    return TalkUser{shopId, username};
}

QCoro::Task<QString> TalkSessionController::_newSessionId(QDateTime now, QString shopId)
{
    // The root folder is resolved first, so ids are checked against the folders that exist.
    QCoro::Task<QString> resolving = TalkSessionLocalStore::rootDir(shopId);
    const QString root = co_await std::move(resolving);
    const QString stamp = QStringLiteral("TS") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
    QString id;
    // A second start within the same second must not land in another talk's folder.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // bounded(9999) gives 0 to 9998, padded to 4 digits, so 42 becomes "0042".
        id = stamp + QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(9999), 4, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(root + QLatin1Char('/') + TalkSessionLocalStore::safeId(id)))
            break;
    }
    co_return id;
}

QCoro::Task<> TalkSessionController::_acquireAudioExclusive()
{
    checkpoint(QStringLiteral("audio_exclusive_acquire"));
    // Listeners on "talkAudioExclusive" are told to give up the audio; false later hands it back.
    bus().emit(QStringLiteral("talkAudioExclusive"), Json(true));
    QCoro::Task<> waiting = preciseSleep(kAudioExclusiveWaitMs);
    co_await std::move(waiting);
    checkpoint(QStringLiteral("audio_exclusive_ready"));
}

void TalkSessionController::_releaseAudioExclusive()
{
    AppLogger::info(kTag, QStringLiteral("audio_exclusive_release"));
    bus().emit(QStringLiteral("talkAudioExclusive"), Json(false));
}

void TalkSessionController::_listenRecorder()
{
    // The old subscription is dropped first, so each recorder signal reaches _onRecorderState
    // once.
    if (_recorderSubscription)
        disconnect(_recorderSubscription);
    _recorderSubscription = connect(_recorder.get(), &TalkRecorderClient::stateChanged, this,
                                    [this](TalkRecorderState state) { _onRecorderState(state); });
}

void TalkSessionController::_onRecorderState(TalkRecorderState state)
{
    AppLogger::info(kTag, QStringLiteral("recorder_state_changed state=%1 session_status=%2")
                              .arg(state == TalkRecorderState::record ? QStringLiteral("record") : QStringLiteral("stop"),
                                   _currentTalk ? statusName(_currentTalk->status) : QStringLiteral("-")));
    // A stop seen while recording and not finishing may be an interruption, so the recorder is
    // asked again. A stop during a finish is expected and is ignored.
    if (state == TalkRecorderState::stop && status() == TalkSessionStatus::recording && !_finishing) {
        QCoro::Task<> checking = _handlePossibleInterruption();
        Q_UNUSED(checking)
    }
}

QCoro::Task<> TalkSessionController::_flushEvents(bool force)
{
    // With no talk nothing is written. Without force, nothing is written below 20 buffered events.
    if (!_currentTalk || (!force && _tracker.buffered() < kEventFlushThreshold))
        co_return;
    const QList<TalkEvent> events = _tracker.drain();
    if (events.isEmpty())
        co_return;
    // The events are appended under the held talk as it is at this moment.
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
    // With no api there is no live upload, and the talk uploads in full after its finish.
    if (!_api)
        return;
    if (!_liveUploader)
        _liveUploader = new TalkLiveUploader(_api, this);
    QPointer<TalkSessionController> self(this);
    // The getter and the updater hold the controller through a QPointer, so after its destruction
    // the getter returns nullopt and updates are dropped.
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
    // Only the duration is taken over, and it is saved without waiting.
    _currentTalk = _currentTalk->copyWith({.durationMs = updated.durationMs});
    saveInBackground(*_currentTalk);
}

void TalkSessionController::_stopLiveUpload()
{
    if (_liveUploader)
        _liveUploader->stop();
}

void TalkSessionController::_resetToIdle()
{
    // Stops the live upload and the ticker and drops the talk. The recorder, the audio exclusive
    // and the active pointer are left as they are.
    _stopLiveUpload();
    _cancelTicker();
    _currentTalk.reset();
    _notify();
}

QCoro::Task<> TalkSessionController::_abortStarting()
{
    QPointer<TalkSessionController> self(this);
    try {
        // Errors of the cancel are swallowed, so the abort always goes on to release the audio.
        QCoro::Task<> cancelling = _recorder->cancel(false);
        co_await std::move(cancelling);
    } catch (...) {
    }
    if (!self)
        co_return;
    // The placeholder "pending" never moved the active pointer, so it is cleared only once a real
    // record was saved.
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
    AppLogger::error(kTag, QStringLiteral("recorder_start_failed") + fields, errorText);
    checkpoint(checkpointLine);
    // The log is flushed before the abort, so the failure lines reach the file even if the abort
    // hangs.
    QCoro::Task<> flushing = AppLogger::flush();
    co_await std::move(flushing);
    // A destroyed controller still returns the message to the caller; nothing is torn down.
    if (!self)
        co_return userMessage;
    QCoro::Task<> aborting = _abortStarting();
    co_await std::move(aborting);
    co_return userMessage;
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::startTalk()
{
    // Recording must be switched on: any value of "is_open_luyin" but "1" refuses before any state
    // changes.
    if (SharedHelper::getString(QStringLiteral("is_open_luyin")) != QLatin1String("1"))
        co_return QStringLiteral("未开启录音");
    // A talk left in an end state is let go, so a new one can start.
    if (_currentTalk
        && isOneOf(_currentTalk->status, {TalkSessionStatus::uploaded, TalkSessionStatus::completed,
                                          TalkSessionStatus::processing, TalkSessionStatus::failed})) {
        _currentTalk.reset();
        _tracker.detach();
    }
    const TalkSessionStatus held = status();
    // A second start during a running talk, or while an interrupted talk awaits its finish,
    // returns a message and leaves the held talk untouched.
    if (isOneOf(held, {TalkSessionStatus::starting, TalkSessionStatus::recording, TalkSessionStatus::stopping,
                       TalkSessionStatus::uploading}))
        co_return QStringLiteral("当前正在讲单，请勿重复开始。");
    if (held == TalkSessionStatus::interrupted)
        co_return QStringLiteral("请先处理未完成的讲单。");

    const CurrentCustomer customer = CustomerContext::current();
    const std::optional<TalkUser> user = _loadCurrentUser();
    if (!user)
        co_return QStringLiteral("登录状态已失效，请重新登录。");

    // A held talk in any status not refused above is reused and marked starting.
    if (_currentTalk) {
        _currentTalk = _currentTalk->copyWith({.status = TalkSessionStatus::starting});
    } else {
        // Otherwise a placeholder with the id "pending" stands in until the real id is drawn;
        // nothing of it is saved.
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
    // The change signal goes out before any await, so the button turns busy at once.
    _notify();

    // An ended session must not tear the talk down half-way through its start.
    DioClient::suspendSessionKick(true);
    // The guard is destroyed with the coroutine frame, so the suspension is lifted on every return
    // and every throw.
    struct LiftSuspension
    {
        ~LiftSuspension() { DioClient::suspendSessionKick(false); }
    } lift;

    QPointer<TalkSessionController> self(this);
    // An exit, a clear or a window close during the start takes its talk; the start then holds
    // and saves nothing more.
    const quint64 epoch = _startEpoch;
    // True once the controller is gone or the epoch captured at this start no longer matches.
    const auto lost = [self, epoch] { return !self || self->_startEpoch != epoch; };
    QString failureMessage;
    QString failureFields;
    QString failureError;
    QString failureCheckpoint;
    // The outer try turns recorder and other exceptions into the failure fields; the inner one
    // makes a failed log reattach a warning only.
    try {
        try {
            QCoro::Task<QString> resolving = resolveShopDataDirectory();
            const QString shopDir = co_await std::move(resolving);
            QCoro::Task<> reattaching = AppLogger::reattachFileSink(shopDir);
            co_await std::move(reattaching);
        } catch (const std::exception &e) {
            AppLogger::warn(kTag, QStringLiteral("log_reattach_on_start_failed err=") + QString::fromUtf8(e.what()));
        }
        // After each await a lost start returns no message and touches nothing more.
        if (lost())
            co_return std::nullopt;
        checkpoint(QStringLiteral("startTalk_begin shop=%1 user=%2 log=%3 mirror=%4")
                       .arg(user->shopId, user->username, AppLogger::logFilePath().value_or(QStringLiteral("-")),
                            AppLogger::mirrorLogPath()));

        // Permission is checked first and requested only when it is missing.
        QCoro::Task<bool> asking = _recorder->hasPermission();
        bool allowed = co_await std::move(asking);
        if (lost())
            co_return std::nullopt;
        checkpoint(QStringLiteral("startTalk_permission=") + flag(allowed));
        if (!allowed) {
            QCoro::Task<bool> requesting = _recorder->requestPermission();
            allowed = co_await std::move(requesting);
            if (lost())
                co_return std::nullopt;
        }
        if (!allowed) {
            // Neither the recorder nor the audio exclusive has been taken yet, so resetting to
            // idle is enough here.
            _resetToIdle();
            co_return QStringLiteral("无法访问麦克风，请前往系统设置，为本应用开启麦克风权限后重试。");
        }

        QCoro::Task<> exclusive = _acquireAudioExclusive();
        co_await std::move(exclusive);
        if (lost())
            co_return std::nullopt;
        QCoro::Task<TalkDeviceInfo> capturing = TalkDeviceInfo::capture();
        const TalkDeviceInfo device = co_await std::move(capturing);
        if (lost())
            co_return std::nullopt;
        const QDateTime startedAt = QDateTime::currentDateTime();
        // A monotonic clock, started before the id is drawn; it becomes _recordingClock once the
        // record is saved.
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<QString> drawing = _newSessionId(startedAt, user->shopId);
        const QString id = co_await std::move(drawing);
        if (lost())
            co_return std::nullopt;
        // The id is remembered so bootstrap recovery never takes this talk for a leftover.
        _ownTalks.insert(TalkSessionLocalStore::safeId(id));
        const QString extension = QStringLiteral("m4a");
        QCoro::Task<std::optional<QString>> locating = TalkSessionLocalStore::audioPath(id, extension, user->shopId);
        const std::optional<QString> path = co_await std::move(locating);
        if (lost())
            co_return std::nullopt;
        // A missing audio path leads to the generic start failure message through the
        // std::exception catch.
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
        // The record is saved as starting, with its audio path, before the recorder starts, so the
        // file has a record even if the process dies.
        QCoro::Task<bool> saving = save(record);
        const bool saved = co_await std::move(saving);
        if (lost()) {
            // The exit cleared the pointer before this save moved it here; the folder stays.
            if (self && SharedHelper::getString(TalkSessionLocalStore::activePointerKey) == TalkSessionLocalStore::safeId(id))
                TalkSessionLocalStore::clearActivePointer();
            co_return std::nullopt;
        }
        // A failed save aborts the start before the recorder is touched.
        if (!saved)
            throw std::runtime_error("the talk record could not be saved");
        _currentTalk = record;
        _recordingClock = clock;
        // The largest value makes elapsedMs() count real time only, until the ticker captures the
        // start of the scaled part.
        _unscaledMs = std::numeric_limits<qint64>::max();
        _notify();

        checkpoint(QStringLiteral("recorder_start_invoke id=") + id);
        // A recorder error thrown here lands in the TalkRecorderException catch with its user
        // message.
        QCoro::Task<> starting = _recorder->start(*path);
        co_await std::move(starting);
        if (lost()) {
            // A clear ran while the recorder started: the recording it began belongs to no talk.
            if (self) {
                QCoro::Task<> cancelling = _recorder->cancel(true);
                co_await std::move(cancelling);
            }
            co_return std::nullopt;
        }
        checkpoint(QStringLiteral("recorder_started id=") + id);
        // The recorder is watched only from here on, so no state it sends during its start is
        // taken for an interruption.
        _listenRecorder();

        // The held talk stays starting while this copy, marked recording, feeds the tracker and
        // the server; the check below depends on that.
        TalkSession copy = record.copyWith({.status = TalkSessionStatus::recording});
        _tracker.attach(copy);
        TalkEventTracker::Track opening;
        opening.routeName = QStringLiteral("home");
        opening.pageName = QStringLiteral("首页");
        opening.targetType = QStringLiteral("customer");
        opening.targetId = customerTarget(copy);
        _tracker.track(QStringLiteral("开始讲单"), QStringLiteral("session_start"), opening);
        // The opening event is written at once, so it is on disk before the server is asked.
        QCoro::Task<> flushing = _flushEvents(true);
        co_await std::move(flushing);
        if (lost())
            co_return std::nullopt;
        checkpoint(QStringLiteral("recorder_post_start_events_flushed"));

        // With no api the talk stays local and cloudSynced keeps its default.
        if (const std::shared_ptr<TalkSessionApi> api = _api) {
            QCoro::Task<TalkApiResult<TalkSessionStartResult>> registering = api->start(copy);
            const TalkApiResult<TalkSessionStartResult> registered = co_await std::move(registering);
            if (lost())
                co_return std::nullopt;
            if (registered.ok()) {
                // A non-empty server id replaces the talk id; clientRequestId keeps the local id,
                // which the checks below use to recognise the talk.
                const QString serverId = registered.data() ? registered.data()->talkSessionId : QString();
                copy = copy.copyWith({.talkSessionId = serverId.isEmpty() ? copy.talkSessionId : serverId,
                                      .cloudSynced = true});
                _tracker.setRecord(copy);
                AppLogger::info(kTag, QStringLiteral("talk_session_created id=") + copy.talkSessionId);
            } else {
                // A failed registration is only logged. The talk records locally, and the
                // background upload registers it later.
                copy = copy.copyWith({.cloudSynced = false});
                AppLogger::warn(kTag, QStringLiteral("talk_session_created local_only id=%1 msg=%2")
                                          .arg(copy.talkSessionId, registered.message()));
            }
        }
        // A finish that came while the server was asked owns the talk now.
        if (_finishing || !_currentTalk || _currentTalk->clientRequestId != id
            || _currentTalk->status != TalkSessionStatus::starting)
            co_return std::nullopt;
        // The held talk becomes the recording copy and is saved again.
        _currentTalk = copy;
        QCoro::Task<bool> savingCopy = save(copy);
        co_await std::move(savingCopy);
        if (lost())
            co_return std::nullopt;

        // The limit is refreshed from the server when a client is attached, then checked against
        // the same talk again, since a finish may have begun meanwhile.
        QCoro::Task<> refreshing = _refreshRecordingLimit();
        co_await std::move(refreshing);
        if (lost() || !_currentTalk || _currentTalk->clientRequestId != id)
            co_return std::nullopt;
        _applyMaxRecordingDuration();
        AppLogger::info(kTag, QStringLiteral("recording_limit_applied minutes=") +
                                  QString::number(std::chrono::duration_cast<std::chrono::minutes>(_maxRecordingDuration).count()));
        // The ticker starts only now, after the slow steps, so a scaled limit counts from here.
        _startTicker();
        _notify();
        // Live chunk upload runs only for a talk the server registered.
        if (_currentTalk && _currentTalk->cloudSynced)
            _startLiveUpload();
        co_return std::nullopt;
    } catch (const TalkRecorderException &e) {
        failureMessage = e.message();
        // The user message comes from the exception; the logged error prefers the recorder's code
        // and message.
        failureError = e.error() ? e.error()->code + QStringLiteral(": ") + e.error()->message : e.message();
        failureCheckpoint = QStringLiteral("recorder_start_failed_user_message=%1 kind=%2 mirror=%3")
                                .arg(e.message(), TalkRecorderException::kindName(e.kind()), AppLogger::mirrorLogPath());
    } catch (const std::exception &e) {
        // Any other exception gets the generic start failure message and its what() text.
        failureMessage = kStartFailedMessage;
        failureFields = QStringLiteral(" stack=-");
        failureError = QString::fromUtf8(e.what());
        failureCheckpoint = QStringLiteral("recorder_start_failed_unexpected err=%1 mirror=%2")
                                .arg(QString::fromUtf8(e.what()), AppLogger::mirrorLogPath());
    }
    // A lost start returns its message but tears nothing down: the path that took the talk does
    // that.
    if (lost())
        co_return failureMessage;
    QCoro::Task<Message> failing = _startFailed(failureMessage, failureFields, failureError, failureCheckpoint);
    co_return co_await std::move(failing);
}

// ---- finish ----------------------------------------------------------------------------------

TalkSessionController::ReleaseDone TalkSessionController::_releaseRecorder()
{
    // The completer lets a finish give up waiting while the stop goes on. A recorder that is
    // already gone gives a release with nothing stopped and no path.
    ReleaseDone done = AsyncCompleter<Release>::create();
    auto run = [](QPointer<TalkRecorderClient> recorder, ReleaseDone done) -> QCoro::Task<> {
        Release release;
        QString failure;
        try {
            if (recorder) {
                QCoro::Task<std::optional<QString>> stopping = recorder->stop();
                release.path = co_await std::move(stopping);
                release.stopped = true;
            }
        } catch (const std::exception &e) {
            failure = errorTextOf(e);
        }
        // When stop threw, its error is logged and the recording is cancelled instead.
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
        done->complete(release);
    };
    // The recorder is held through a QPointer, so a stop that outlives the controller sees it
    // vanish rather than use a destroyed one.
    const QPointer<TalkRecorderClient> recorder(_recorder.get());
    run(recorder, done); // not waited for: a finish waits only so long for it
    return done;
}

QCoro::Task<TalkSessionController::Measure> TalkSessionController::_measure(TalkSession record, QString path)
{
    Measure measure;
    QCoro::Task<std::optional<QString>> checking = audioInsideTalk(record, path);
    const std::optional<QString> inside = co_await std::move(checking);
    // A path that is not this talk's file gives a Measure that is not ok, with no size and no
    // duration.
    if (!inside)
        co_return measure;
    QCoro::Task<std::optional<QString>> resolving = talkFolder(record);
    const std::optional<QString> folder = co_await std::move(resolving);
    const QString root = folder.value_or(QString());
    const QString file = *inside;
    // The file is cut to whole fragments in the talk's folder before it is measured.
    QCoro::Task<TalkAudioFile::Trim> trimming = TalkAudioFile::trimToWholeFragments(root, file);
    const TalkAudioFile::Trim trim = co_await std::move(trimming);
    // ok is set even when trimming fails, because the file exists.
    measure.ok = true;
    // A trimmed file that cannot play keeps its size but gets duration 0; e.g. trim ok, not
    // playable, 5000 bytes gives fileSize 5000 and durationMs 0.
    if (trim.ok) {
        measure.fileSize = trim.fileSize;
        measure.durationMs = trim.playable ? trim.durationMs : 0;
    } else {
        AppLogger::warn(kTag, QStringLiteral("audio_trim_failed id=%1 err=%2").arg(record.talkSessionId, trim.error));
        // On a failed trim only the raw size is known, and the duration stays 0.
        measure.fileSize = QFileInfo(*inside).size();
    }
    co_return measure;
}

TalkSession TalkSessionController::_closedAudio(const TalkSession &record, const QString &path, const Measure &measure,
                                                bool live)
{
    // Starts from the record's audio with the final path applied.
    TalkAudioMetadata audio = record.audio.copyWith(std::nullopt, std::nullopt, path);
    // Only zero fields are filled in, e.g. a stored size of 0 with a measured 5000 becomes 5000,
    // while a stored 4000 stays.
    if (record.endedAt) {
        // A record closed before keeps what it was closed with.
        if (audio.fileSize < 1 && measure.ok)
            audio.fileSize = measure.fileSize;
        if (audio.durationMs < 1 && measure.durationMs > 0)
            audio.durationMs = measure.durationMs;
        return record.copyWith({.audio = audio});
    }
    const QDateTime now = QDateTime::currentDateTime();
    // A failed measure leaves the audio's size and duration as they were.
    if (measure.ok) {
        audio.fileSize = measure.fileSize;
        audio.durationMs = measure.durationMs;
    }
    // A live talk ends now, and its duration is wall-clock time since its start.
    if (live) {
        const qint64 talkMs = std::max<qint64>(0, record.startedAt.msecsTo(now));
        return record.copyWith({.endedAt = now, .durationMs = talkMs, .audio = audio});
    }
    // A talk found unfinished later: it ended when its recording did, not now.
    const qint64 recordedMs = std::max<qint64>(0, measure.durationMs);
    // E.g. a talk started at 10:00:00 with 90,000 ms measured ends at 10:01:30 with a duration of
    // 90000.
    return record.copyWith({.endedAt = record.startedAt.addMSecs(recordedMs), .durationMs = recordedMs, .audio = audio});
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::finishTalk(QString endActionName, bool fromRecovery)
{
    // With no talk held the caller gets a message, not a silent success.
    if (!_currentTalk)
        co_return QStringLiteral("没有进行中的讲单。");
    // A second finish returns no message, so its caller shows no error while the first one runs.
    if (_finishing) {
        AppLogger::info(kTag, QStringLiteral("finishTalk_ignored already_finishing"));
        co_return std::nullopt;
    }
    // A finish from recovery skips the status check.
    if (!fromRecovery
        && !isOneOf(_currentTalk->status, {TalkSessionStatus::recording, TalkSessionStatus::starting,
                                           TalkSessionStatus::stopping, TalkSessionStatus::interrupted,
                                           TalkSessionStatus::failed, TalkSessionStatus::uploading}))
        co_return QStringLiteral("当前状态无法结束讲单。");

    // _finishing keeps the ticker, the interruption check and the start's last steps off this
    // talk.
    _finishing = true;
    _endStarts();
    const TalkSession r = *_currentTalk;
    const QString id = r.talkSessionId;
    // Only a recording or starting talk counts as live, which decides whether it ends now or when
    // its recording did.
    const bool live = isOneOf(r.status, {TalkSessionStatus::recording, TalkSessionStatus::starting});
    checkpoint(QStringLiteral("finishTalk_begin id=%1 status=%2").arg(id, statusName(r.status)));
    QPointer<TalkSessionController> self(this);
    QString failure;
    try {
        // The talk shows as stopping. The live uploader is deleted, so the background upload sends
        // the audio in full or through chunks with its own uploader.
        _currentTalk = r.copyWith({.status = TalkSessionStatus::stopping});
        _notify();
        _stopLiveUpload();
        if (_liveUploader)
            _liveUploader->deleteLater();
        _liveUploader = nullptr;
        _cancelTicker();

        QString path = r.audio.filePath;
        // The stop is waited for at most 4000 ms. On a timeout the same completer goes to the
        // background upload, which waits for it in full before measuring.
        const ReleaseDone release = _releaseRecorder();
        QCoro::Task<std::optional<Release>> stopping = waitAtMost(release, kStopWaitMs);
        const std::optional<Release> answered = co_await std::move(stopping);
        if (!self)
            co_return std::nullopt;
        if (!answered) {
            AppLogger::warn(kTag, QStringLiteral("recorder_stop_timeout_force_cancel id=") + id);
        } else {
            // A different path from the recorder replaces the stored one only when it lies in the
            // talk's folder.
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
        // The recorder is no longer watched, so none of its later states reach _onRecorderState.
        if (_recorderSubscription)
            disconnect(_recorderSubscription);
        _recorderSubscription = {};
        _releaseAudioExclusive();

        // The tracker writes only for a recording talk, so the closing events are written under a
        // copy marked recording.
        _tracker.setRecord(r.copyWith({.status = TalkSessionStatus::recording}));
        _tracker.flushPageLeave();
        TalkEventTracker::Track closing;
        closing.targetType = QStringLiteral("customer");
        closing.targetId = customerTarget(r);
        _tracker.track(endActionName, QStringLiteral("session_end"), closing);
        const QList<TalkEvent> events = _tracker.drain();
        _tracker.detach();
        // The closing events are appended in their own coroutine, so a slow disk holds the finish
        // for at most 2000 ms.
        auto appended = AsyncCompleter<bool>::create();
        auto append = [](TalkSession record, QList<TalkEvent> events, std::shared_ptr<AsyncCompleter<bool>> appended)
            -> QCoro::Task<> {
            QCoro::Task<FileResult> appending = TalkSessionLocalStore::appendEvents(record, events);
            const FileResult written = co_await std::move(appending);
            if (!written.ok)
                AppLogger::error(kTag, QStringLiteral("event_batch_failed id=") + record.talkSessionId, written.error);
            appended->complete(written.ok);
        };
        append(r, events, appended);
        QCoro::Task<std::optional<bool>> waitingEvents = waitAtMost(appended, kClosingEventsWaitMs);
        co_await std::move(waitingEvents);
        if (!self)
            co_return std::nullopt;

        // Only a released file is measured: the recorder may still be writing it.
        Measure measure;
        // Remembers whether the recorder answered; if it did not, the background upload measures
        // after the release.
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
        // The event count keeps what the server already accepted; otherwise it is the stored
        // count, e.g. 12 stored events and none uploaded give 12.
        const TalkSession closed = _closedAudio(r, path, measure, live)
                                       .copyWith({.status = TalkSessionStatus::uploading,
                                                  // what the server already holds stays counted
                                                  .eventCount = r.eventsUploaded ? r.eventCount : qint64(stored.size()),
                                                  .statusMessage = QStringLiteral("正在上传汀岚结果...")});
        QCoro::Task<bool> saving = save(closed);
        co_await std::move(saving);
        if (!self)
            co_return std::nullopt;

        // The talk is let go before the upload, so the button turns usable while the upload runs
        // in the background.
        _currentTalk.reset();
        _finishing = false;
        _notify();
        checkpoint(QStringLiteral("finishTalk_ui_released_upload_bg"));

        auto result = AsyncCompleter<bool>::create();
        // Each finish replaces the awaited upload; backgroundUploadResult() waits for the latest
        // one.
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
        // The upload coroutine holds the controller through a QPointer and completes the result
        // with false when the controller is gone.
        upload(self, closed, release, measured, result); // not waited for
        _releaseAudioExclusive();
        co_return std::nullopt;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // On an unexpected error the talk is dropped and the audio is released, and the caller gets a
    // retry message.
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
    const std::shared_ptr<AsyncCompleter<bool>> upload = _backgroundUpload;
    // With no upload ever started the result is true at once.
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
    QPointer<TalkSessionController> self(this);
    QCoro::Task<bool> uploading = _backgroundUploadOnce(std::move(closed), std::move(release), measured);
    const bool ok = co_await std::move(uploading);
    // A failed upload tells the retries, which try it again later.
    if (self && !ok)
        _retries->uploadFailed();
    co_return ok;
}

QCoro::Task<bool> TalkSessionController::_backgroundUploadOnce(TalkSession closed, ReleaseDone release, bool measured)
{
    checkpoint(QStringLiteral("bg_upload_begin id=") + closed.talkSessionId);
    QPointer<TalkSessionController> self(this);
    // The file is uploaded only once the recorder has let go of it.
    auto releasing = release->wait();
    // No limit here: the file is sent only after the recorder has let it go.
    co_await releasing;
    // A talk the finish could not measure is measured now. A zero duration keeps the earlier one,
    // while the size is always replaced.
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

    // The working copy takes each step's progress from _uploadPending, so a timeout saves whatever
    // already went up.
    const WorkingCopy work = std::make_shared<TalkSession>(closed);
    // Set by _runUpload as soon as its upload returns and before it saves its own outcome.
    const auto ended = std::make_shared<bool>(false);
    const auto done = AsyncCompleter<bool>::create();
    _runUpload(closed, work, ended, done); // not waited for: it outlives its time limit
    // The upload is waited for at most _uploadLimitMs; after that it runs on without a waiter.
    QCoro::Task<std::optional<bool>> limited = waitAtMost(done, _uploadLimitMs);
    const std::optional<bool> ok = co_await std::move(limited);
    if (ok)
        co_return *ok;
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
    // A retry never runs beside an upload that is still going, even one past its time limit.
    ++_uploadsRunning;
    // The guard lowers the count on every return; the retries' busy hook reads it.
    const auto running = qScopeGuard([self] {
        if (self)
            --self->_uploadsRunning;
    });
    Message message;
    QString unexpected;
    try {
        QCoro::Task<Message> uploading = _uploadPending(closed, work);
        message = co_await std::move(uploading);
    } catch (const std::exception &e) {
        unexpected = errorTextOf(e);
    }
    *ended = true;
    // An unexpected exception saves the talk as failed with the generic upload message and no
    // upload error.
    if (!unexpected.isEmpty()) {
        AppLogger::error(kTag, QStringLiteral("bg_upload_unexpected id=") + closed.talkSessionId, unexpected);
        const TalkSession failed = _finalRecord(*work, TalkSessionStatus::failed, kUploadFailedMessage, QString());
        QCoro::Task<bool> saving = save(failed);
        co_await std::move(saving);
        done->complete(false);
        co_return;
    }
    // A returned message saves the talk as failed, with the message as both its status message and
    // its error.
    if (message) {
        const TalkSession failed = _finalRecord(*work, TalkSessionStatus::failed, *message, *message);
        QCoro::Task<bool> saving = save(failed);
        co_await std::move(saving);
        AppLogger::warn(kTag, QStringLiteral("bg_upload_failed id=%1 err=%2").arg(closed.talkSessionId, *message));
        done->complete(false);
        co_return;
    }
    // A completed upload saves the talk as completed with no error.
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

void TalkSessionController::_holdIfSame(const QString &handedInId, const TalkSession &copy)
{
    // Matched by the id handed in. Once a match puts in a copy that carries the server's id, later
    // calls with the old id no longer match.
    if (_currentTalk && _currentTalk->talkSessionId == handedInId) {
        _currentTalk = copy;
        _notify();
    }
}

void TalkSessionController::_publish(const QString &handedInId, const TalkUploadProgress &progress)
{
    // Progress is published only while the handed-in talk is the one held.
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
    // A public entry with its own working copy; unlike _runUpload, it saves no failed or completed
    // outcome.
    const WorkingCopy work = std::make_shared<TalkSession>(record);
    QCoro::Task<Message> uploading = _uploadPending(record, work);
    co_return co_await std::move(uploading);
}

QCoro::Task<TalkSessionController::Message> TalkSessionController::_uploadPending(TalkSession record, WorkingCopy work)
{
    const QString handedIn = record.talkSessionId;
    const std::shared_ptr<TalkSessionApi> api = _api;
    QPointer<TalkSessionController> self(this);
    // Counts are cut to int for the progress object.
    const auto publish = [self, handedIn](TalkUploadPhase phase, qint64 completed = 0, qint64 total = 0) {
        if (self)
            self->_publish(handedIn, TalkUploadProgress(phase, int(completed), int(total)));
    };
    // With no api nothing is sent and the record is left as it is.
    if (!api)
        co_return QStringLiteral("网络服务未就绪，录音已保存在本地，请稍后重试。");

    // A talk the server already registered is never registered again.
    if (!work->cloudSynced) {
        publish(TalkUploadPhase::syncing);
        AppLogger::info(kTag, QStringLiteral("audio_upload_started phase=start_retry id=") + handedIn);
        QCoro::Task<TalkApiResult<TalkSessionStartResult>> registering = api->start(*work);
        const TalkApiResult<TalkSessionStartResult> registered = co_await std::move(registering);
        if (!registered.ok()) {
            AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=start id=") + handedIn);
            co_return registered.message().isEmpty() ? QStringLiteral("讲单同步失败，请稍后重试。") : registered.message();
        }
        // A non-empty server id replaces the talk id in the working copy and in the held talk.
        const QString serverId = registered.data() ? registered.data()->talkSessionId : QString();
        *work = work->copyWith({.talkSessionId = serverId.isEmpty() ? work->talkSessionId : serverId, .cloudSynced = true});
        if (self)
            self->_holdIfSame(handedIn, *work);
        QCoro::Task<bool> saving = save(*work);
        co_await std::move(saving);
    }

    // The folder key is taken from the handed-in record.
    const QString key = TalkSessionLocalStore::folderKey(record);
    QCoro::Task<QList<TalkEvent>> loading = TalkSessionLocalStore::loadEvents(key, record.shopId);
    QList<TalkEvent> events = co_await std::move(loading);
    // A retry sends only the events the server has not accepted yet: it adds what it receives.
    const qsizetype accepted = work->eventsUploaded ? std::clamp<qsizetype>(work->eventCount, 0, events.size()) : 0;
    QList<TalkEvent> missing = events.mid(accepted);
    if (!missing.isEmpty()) {
        publish(TalkUploadPhase::events);
        // Events written before the server named the talk carry its first id.
        for (TalkEvent &event : missing)
            event.talkSessionId = work->talkSessionId;
        QCoro::Task<TalkApiResult<void>> sending = api->uploadEvents(missing, record.shopId, work->talkSessionId);
        const TalkApiResult<void> sent = co_await std::move(sending);
        if (!sent.ok()) {
            AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=events id=") + handedIn);
            co_return sent.message().isEmpty() ? QStringLiteral("行为轨迹上传失败，请稍后重试。") : sent.message();
        }
        *work = work->copyWith({.eventCount = qint64(events.size()), .eventsUploaded = true});
        // The new count is every stored event, so the next retry sends only events added after
        // this.
        QCoro::Task<bool> saving = save(*work);
        co_await std::move(saving);
    } else {
        *work = work->copyWith({.eventCount = qint64(events.size()), .eventsUploaded = true});
    }

    // Sealed audio is on the server already; its local file is no longer needed.
    if (!work->audioSealed) {
        // The file must still lie in the talk's folder; otherwise the upload stops with the
        // missing-audio message and keeps the progress it made.
        QCoro::Task<std::optional<QString>> checking = audioInsideTalk(*work, work->audio.filePath);
        const std::optional<QString> path = co_await std::move(checking);
        if (!path) {
            AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=missing_file id=") + handedIn);
            co_return kMissingAudioMessage;
        }
        AppLogger::info(kTag, QStringLiteral("audio_upload_started id=%1 chunks_acked=%2")
                                  .arg(handedIn, QString::number(work->chunksAcked)));
        publish(TalkUploadPhase::audio);
        const QString format = work->audio.format.toLower();
        // Chunks go up only for wav, pcm or an unnamed format with chunks already acknowledged; an
        // m4a talk, as a start records, always uploads in full.
        if (work->chunksAcked > 0
            && (format == QLatin1String("wav") || format == QLatin1String("pcm") || format.isEmpty())) {
            QCoro::Task<bool> sealing = _uploadLiveChunks(work, api);
            co_await std::move(sealing);
        }
        // A failed seal leaves audioSealed false, so the full upload follows.
        if (!work->audioSealed) {
            // The progress callback's third argument is ignored.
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
    // The finishing call carries the count of every stored event.
    QCoro::Task<TalkApiResult<void>> finishing = api->finish(*work, events.size());
    const TalkApiResult<void> finished = co_await std::move(finishing);
    if (!finished.ok()) {
        AppLogger::warn(kTag, QStringLiteral("audio_upload_failed phase=finish id=") + handedIn);
        co_return finished.message().isEmpty() ? QStringLiteral("讲单提交失败，请稍后重试。") : finished.message();
    }
    *work = work->copyWith({.status = TalkSessionStatus::uploaded});
    // The talk is saved as uploaded; _runUpload then saves it again as completed.
    QCoro::Task<bool> saving = save(*work);
    co_await std::move(saving);
    if (self)
        self->_holdIfSame(handedIn, *work);
    co_return std::nullopt;
}

QCoro::Task<bool> TalkSessionController::_uploadLiveChunks(WorkingCopy work, std::shared_ptr<TalkSessionApi> api)
{
    // A local uploader of its own, so the controller's live uploader is never involved.
    TalkLiveUploader uploader(api);
    // Each chunk update goes into the working copy and is saved without waiting.
    const TalkLiveUploader::Updater updater = [work](const TalkSession &updated) {
        *work = updated;
        saveInBackground(updated);
    };
    const TalkLiveUploader::Getter getter = [work]() -> std::optional<TalkSession> { return *work; };
    QCoro::Task<std::optional<TalkSession>> pumping = uploader.pump(true, updater, getter);
    co_await std::move(pumping);
    // The seal is sent with the file's size on disk.
    const qint64 length = QFileInfo(work->audio.filePath).size();
    QCoro::Task<TalkApiResultSeal> sealing = uploader.seal(*work, length);
    const TalkApiResultSeal seal = co_await std::move(sealing);
    if (!seal.ok) {
        AppLogger::warn(kTag, QStringLiteral("audio_seal_failed fallback_full id=") + work->talkSessionId);
        co_return false;
    }
    qint64 audioMs = seal.durationMs;
    // A seal without a duration falls back to the talk's duration, then to its end minus its
    // start, then to the audio's; e.g. 0, 0 and an end 95 s after the start give 95,000 ms.
    if (audioMs < 1)
        audioMs = work->durationMs >= 1 ? work->durationMs
                  : work->endedAt       ? work->startedAt.msecsTo(*work->endedAt)
                                        : work->audio.durationMs;
    // A negative fallback is raised to 0.
    if (audioMs < 1)
        audioMs = std::max<qint64>(0, work->audio.durationMs);
    // Only values of at least 1 replace the stored duration and size.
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
    // Each report may write the buffer once 20 events have gathered.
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


// ---- recording limit and ticker --------------------------------------------------------------

void TalkSessionController::setTimeScaleForTests(double factor) { g_timeScale = factor > 0 ? factor : 1.0; }

// Set by tests to capture the exit code instead of leaving the event loop.
void TalkSessionController::setExitHandlerForTests(std::function<void(int)> handler) { g_exitHandler = std::move(handler); }

qint64 TalkSessionController::elapsedMs() const
{
    // Without a talk or a started clock the elapsed time is 0.
    if (!_currentTalk || !_recordingClock.isValid())
        return 0;
    // A monotonic clock: a change of the wall clock neither ends a talk early nor stretches it.
    // A test's time scale speeds up only the talk itself: a slow start (recorder, server) on a
    // loaded machine must not use up a scaled limit before the first tick.
    const qint64 real = _recordingClock.elapsed();
    // Before the ticker starts, _unscaledMs is the largest value, so all the time counts as real.
    // E.g. a ticker started at 3000 ms, a real 5000 ms and a scale of 10 give 3000 + 2000 × 10 =
    // 23000.
    const qint64 unscaled = std::min(real, _unscaledMs);
    return std::max<qint64>(0, unscaled + qint64(double(real - unscaled) * g_timeScale));
}

QCoro::Task<> TalkSessionController::_refreshRecordingLimit()
{
    // Without a client the limit stays as stored.
    if (!_dioClient)
        co_return;
    QCoro::Task<std::optional<int>> refreshing = TalkRecordingLimit::refreshFromServer(*_dioClient);
    co_await std::move(refreshing);
}

// Reads the stored limit, refreshed or not.
void TalkSessionController::_applyMaxRecordingDuration() { _maxRecordingDuration = TalkRecordingLimit::loadDuration(); }

void TalkSessionController::_startTicker()
{
    _cancelTicker();
    _tickCount = 0;
    // Captures how much real time passed before the ticker, which elapsedMs() never scales.
    _unscaledMs = _recordingClock.isValid() ? _recordingClock.elapsed() : 0;
    _ticker = new QTimer(this);
    _ticker->setTimerType(Qt::PreciseTimer);
    // E.g. a scale of 10 gives a 100 ms interval; the interval is never below 1 ms.
    _ticker->setInterval(std::max(1, int(kTickMs / g_timeScale)));
    connect(_ticker, &QTimer::timeout, this, &TalkSessionController::_onTick);
    _ticker->start();
}

void TalkSessionController::_cancelTicker()
{
    if (!_ticker)
        return;
    _ticker->stop();
    // deleteLater, because a tick can reach this through _forceFinishByMaxDuration and finishTalk
    // while the timer's timeout is still being delivered.
    _ticker->deleteLater();
    _ticker = nullptr;
}

void TalkSessionController::_onTick()
{
    // Ticks outside a recording talk or during a finish do nothing.
    if (!_currentTalk || _currentTalk->status != TalkSessionStatus::recording || _finishing)
        return;
    // The duration is updated in memory only; the disk gets it from live updates and later saves.
    const qint64 duration = elapsedMs();
    if (duration > 0 && duration != _currentTalk->durationMs) {
        _currentTalk = _currentTalk->copyWith(
            {.durationMs = duration, .audio = _currentTalk->audio.copyWith(duration, std::nullopt)});
    }
    ++_tickCount;
    // A heartbeat is logged on ticks 1 to 30 only.
    if (_tickCount <= kHeartbeatTicks) {
        QCoro::Task<> beating = _heartbeat(_tickCount, duration);
        Q_UNUSED(beating)
    }
    // E.g. with a 60-minute limit, a tick at 3,600,000 ms or later ends the talk instead of
    // notifying.
    if (std::chrono::milliseconds(duration) < _maxRecordingDuration) {
        _notify();
        return;
    }
    QCoro::Task<> ending = _forceFinishByMaxDuration();
    Q_UNUSED(ending)
}

QCoro::Task<> TalkSessionController::_heartbeat(int second, qint64 elapsedMs)
{
    QPointer<TalkSessionController> self(this);
    bool recording = false;
    try {
        QCoro::Task<bool> asking = _recorder->isRecording();
        // A failed check is logged, and the heartbeat then reports not recording.
        recording = co_await std::move(asking);
    } catch (const std::exception &e) {
        AppLogger::warn(kTag, QStringLiteral("recorder_heartbeat_isRecording_err err=") + errorTextOf(e));
    }
    const QString id = self && self->_currentTalk ? self->_currentTalk->talkSessionId : QStringLiteral("-");
    checkpoint(QStringLiteral("recorder_heartbeat sec=%1 elapsed_ms=%2 isRecording=%3 id=%4")
                   .arg(QString::number(second), QString::number(elapsedMs), flag(recording), id));
}

QCoro::Task<> TalkSessionController::_forceFinishByMaxDuration()
{
    // Rechecked, because a finish may have begun since the tick.
    if (!_currentTalk || _currentTalk->status != TalkSessionStatus::recording || _finishing)
        co_return;
    const qint64 limitMs = _maxRecordingDuration.count();
    // The label uses whole minutes, e.g. 5,400,000 ms gives 90.
    const QString label = TalkRecordingLimit::formatLabel(Json(limitMs / 60000));
    AppLogger::warn(kTag, QStringLiteral("recorder_max_duration id=%1 elapsed_ms=%2 limit_ms=%3")
                              .arg(_currentTalk->talkSessionId, QString::number(elapsedMs()), QString::number(limitMs)));
    _notify();
    QPointer<TalkSessionController> self(this);
    const QString action = QStringLiteral("录音超过") + label + QStringLiteral("，已自动结束并上传");
    // The talk is still recording, so the finish's status check passes without the recovery flag.
    QCoro::Task<Message> finishing = finishTalk(action, false);
    const Message message = co_await std::move(finishing);
    if (self && message)
        _notify();
}

// ---- life cycle and interruption -------------------------------------------------------------

TalkSessionController::AppLifecycleState TalkSessionController::lifecycleStateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    // The desktop's suspended state is treated as a pause.
    case Qt::ApplicationSuspended: return AppLifecycleState::paused; // the desktop's pause
    }
    // Reached only for a state outside the four handled; it counts as resumed.
    return AppLifecycleState::resumed;
}

void TalkSessionController::didChangeAppLifecycleState(AppLifecycleState state)
{
    // Life-cycle changes matter only while recording.
    if (state == AppLifecycleState::detached || status() != TalkSessionStatus::recording)
        return;
    // Going inactive or hidden writes the events and the record at once; a pause checks for an
    // interruption, and resuming does nothing.
    if (state == AppLifecycleState::inactive || state == AppLifecycleState::hidden) {
        QCoro::Task<> persisting = _persistNow();
        Q_UNUSED(persisting)
    } else if (state == AppLifecycleState::paused) {
        QCoro::Task<> checking = _handlePossibleInterruption();
        Q_UNUSED(checking)
    }
}

QCoro::Task<> TalkSessionController::_persistNow()
{
    if (!_currentTalk)
        co_return;
    QPointer<TalkSessionController> self(this);
    QCoro::Task<> flushing = _flushEvents(true);
    co_await std::move(flushing);
    // The talk is read again after the flush, since a finish may have taken it.
    if (!self || !_currentTalk)
        co_return;
    QCoro::Task<bool> saving = save(*_currentTalk);
    co_await std::move(saving);
}

QCoro::Task<> TalkSessionController::_handlePossibleInterruption()
{
    // Rechecked here too, because the recorder's stop signal arrives at any time.
    if (status() != TalkSessionStatus::recording)
        co_return;
    QPointer<TalkSessionController> self(this);
    try {
        QCoro::Task<bool> asking = _recorder->isRecording();
        const bool recording = co_await std::move(asking);
        // A finish or an exit may have taken the talk meanwhile.
        if (!self || recording || status() != TalkSessionStatus::recording || _finishing)
            co_return;
        const QString id = _currentTalk->talkSessionId;
        AppLogger::warn(kTag, QStringLiteral("recorder_interrupted id=") + id);
        _tracker.track(QStringLiteral("录音被系统中断"), QStringLiteral("interruption"));
        QCoro::Task<> flushing = _flushEvents(true);
        co_await std::move(flushing);
        // Checked again after the flush: a finish, an exit or a clear may have changed the talk.
        if (!self || !_currentTalk || _currentTalk->talkSessionId != id || _currentTalk->status != TalkSessionStatus::recording)
            co_return;
        // The talk becomes interrupted and is saved, and a press of the button then finishes it
        // through the recovery path.
        _currentTalk = _currentTalk->copyWith(
            {.status = TalkSessionStatus::interrupted, .statusMessage = QStringLiteral("录音被中断，请尽快结束并上传。")});
        const TalkSession interrupted = *_currentTalk;
        QCoro::Task<bool> saving = save(interrupted);
        co_await std::move(saving);
        if (self)
            _notify();
    } catch (const std::exception &e) {
        AppLogger::error(kTag, QStringLiteral("recorder_interrupted_check_failed"), errorTextOf(e));
    }
}

// ---- bootstrap and recovery ------------------------------------------------------------------

QCoro::Task<> TalkSessionController::bootstrap()
{
    // Runs once per controller; later calls return at once.
    if (_bootstrapped)
        co_return;
    _bootstrapped = true;
    QPointer<TalkSessionController> self(this);
    // Life-cycle states are followed only in a GUI application.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        _lifecycleConnection = connect(gui, &QGuiApplication::applicationStateChanged, this,
                                       [this](Qt::ApplicationState state) { didChangeAppLifecycleState(lifecycleStateOf(state)); });
    }
    QCoro::Task<> guarding = ensureExitGuards();
    co_await std::move(guarding);
    if (!self)
        co_return;
    // A talk this process started is no leftover, whatever its state.
    QCoro::Task<QList<TalkSession>> finding = _findUnfinishedTalks(_ownTalks);
    const QList<TalkSession> talks = co_await std::move(finding);
    if (!self)
        co_return;
    // Made only after the search, so a recoveryResult() called earlier returns true at once.
    _recovery = AsyncCompleter<bool>::create();
    if (talks.isEmpty()) {
        _recovery->complete(true);
        co_return;
    }
    // Resuming is not waited for; recoveryResult() waits on the completer instead.
    _autoResumePendingUpload(talks, _recovery, kResumeDelayMs); // not waited for
}

QCoro::Task<bool> TalkSessionController::recoveryResult()
{
    const std::shared_ptr<AsyncCompleter<bool>> recovery = _recovery;
    if (!recovery)
        co_return true;
    auto waiting = recovery->wait();
    const bool ok = co_await waiting;
    co_return ok;
}

QCoro::Task<QList<TalkSession>> TalkSessionController::_findUnfinishedTalks(QSet<QString> skip)
{
    const std::optional<TalkUser> user = _loadCurrentUser();
    // Without a logged-in user there is nothing to recover.
    if (!user)
        co_return QList<TalkSession>();
    TalkSessionRecovery::Hooks hooks;
    hooks.owner = this;
    hooks.skip = std::move(skip);
    // Recovery learns a leftover's recorded time by measuring its file; a missing file gives
    // nullopt.
    hooks.recordedMs = [](TalkSession record) -> QCoro::Task<std::optional<qint64>> {
        QCoro::Task<Measure> measuring = _measure(record, record.audio.filePath);
        const Measure measure = co_await std::move(measuring);
        co_return measure.ok ? std::optional<qint64>(measure.durationMs) : std::nullopt;
    };
    hooks.save = [](TalkSession record) { return save(record); };
    QCoro::Task<QList<TalkSession>> finding = TalkSessionRecovery::findUnfinishedTalks(user->shopId, std::move(hooks));
    co_return co_await std::move(finding);
}

QCoro::Task<> TalkSessionController::_autoResumePendingUpload(QList<TalkSession> talks,
                                                              std::shared_ptr<AsyncCompleter<bool>> done, int delayMs)
{
    QPointer<TalkSessionController> self(this);
    // Bootstrap passes 800 ms; a retry passes 0.
    if (delayMs > 0) {
        QCoro::Task<> waiting = preciseSleep(delayMs);
        co_await std::move(waiting);
    }
    bool allOk = true;
    // One after the other, oldest first; none of them is held, so a new talk may start meanwhile.
    for (const TalkSession &record : talks) {
        if (!self) {
            allOk = false;
            break;
        }
        // A skipped talk makes the result false but does not stop the loop.
        if (_exitFuture || _clearing || _windowCloseHandling) {
            // The talks stay on disk as they are and are taken up at the next start.
            AppLogger::info(kTag, QStringLiteral("auto_resume_skipped id=") + record.talkSessionId);
            allOk = false;
            continue;
        }
        AppLogger::info(kTag, QStringLiteral("auto_resume_upload id=%1 status=%2")
                                  .arg(record.talkSessionId, statusName(record.status)));
        QCoro::Task<std::optional<TalkSession>> closing = _closeRecovered(record, kResumeEndAction);
        const std::optional<TalkSession> closed = co_await std::move(closing);
        if (!self || !closed) {
            if (self)
                AppLogger::warn(kTag, QStringLiteral("auto_resume_upload_failed err=") + QStringLiteral("结束讲单失败，请重试。"));
            allOk = false;
            continue;
        }
        // The release is completed at once, because a recovered talk has no running recorder.
        auto released = AsyncCompleter<Release>::create();
        released->complete(Release{});
        // measured is true because _closeRecovered already measured the file.
        QCoro::Task<bool> uploading = _backgroundUploadAfterStop(*closed, released, true);
        const bool ok = co_await std::move(uploading);
        allOk = allOk && ok;
    }
    done->complete(allOk);
}

QCoro::Task<bool> TalkSessionController::_resumeUploads(QList<TalkSession> talks)
{
    const auto done = AsyncCompleter<bool>::create();
    QCoro::Task<> resuming = _autoResumePendingUpload(std::move(talks), done, 0);
    // The resume coroutine completes the completer before it returns, so the wait below gets its
    // value at once.
    co_await std::move(resuming);
    auto waiting = done->wait();
    const bool ok = co_await waiting;
    co_return ok;
}

bool TalkSessionController::uploadRetryPending() const { return _retries->retryPending(); }

QCoro::Task<std::optional<TalkSession>> TalkSessionController::_closeRecovered(TalkSession record, QString endActionName)
{
    QPointer<TalkSessionController> self(this);
    try {
        const QString key = TalkSessionLocalStore::folderKey(record);
        QCoro::Task<QList<TalkEvent>> reading = TalkSessionLocalStore::loadEvents(key, record.shopId);
        const QList<TalkEvent> before = co_await std::move(reading);
        // A talk that was closed before (a finish or a window close cut off in its upload) keeps
        // its one ending; a second would also reach the server as a second end of the talk.
        const bool ended = std::any_of(before.begin(), before.end(),
                                       [](const TalkEvent &event) { return event.eventType == QLatin1String("session_end"); });
        // A closing event is appended only when the talk has none yet, with a tracker of its own
        // so the controller's tracker stays untouched.
        if (!ended) {
            TalkEventTracker closingTracker;
            closingTracker.attach(record.copyWith({.status = TalkSessionStatus::recording}));
            TalkEventTracker::Track closing;
            closing.targetType = QStringLiteral("customer");
            closing.targetId = customerTarget(record);
            closingTracker.track(endActionName, QStringLiteral("session_end"), closing);
            QCoro::Task<FileResult> appending = TalkSessionLocalStore::appendEvents(record, closingTracker.drain());
            const FileResult written = co_await std::move(appending);
            if (!written.ok)
                AppLogger::error(kTag, QStringLiteral("event_batch_failed id=") + record.talkSessionId, written.error);
        }
        // Measured after the events are written, then stored events are reloaded for the count.
        QCoro::Task<Measure> measuring = _measure(record, record.audio.filePath);
        const Measure measure = co_await std::move(measuring);
        QCoro::Task<QList<TalkEvent>> loading = TalkSessionLocalStore::loadEvents(key, record.shopId);
        const QList<TalkEvent> stored = co_await std::move(loading);
        if (!self)
            co_return std::nullopt;
        // Not live, so the end time is derived from the recording, not from now.
        const TalkSession closed =
            _closedAudio(record, record.audio.filePath, measure, false)
                .copyWith({.status = TalkSessionStatus::uploading,
                           .eventCount = record.eventsUploaded ? record.eventCount : qint64(stored.size()),
                           .statusMessage = QStringLiteral("正在上传汀岚结果...")});
        QCoro::Task<bool> saving = save(closed);
        co_await std::move(saving);
        co_return closed;
    } catch (const std::exception &e) {
        AppLogger::error(kTag, QStringLiteral("finishTalk_unexpected stack=-"), errorTextOf(e));
        co_return std::nullopt;
    }
}

// ---- exit guards -----------------------------------------------------------------------------

QCoro::Task<> TalkSessionController::ensureExitGuards()
{
    // The logout listener is registered once; the window guard is tried on every call until it is
    // installed.
    if (!_logoutListenerRegistered) {
        QPointer<TalkSessionController> self(this);
        _logoutListener = bus().on(QStringLiteral("logout"), [self](const Json &) {
            if (self)
                self->_onLogoutBus();
        });
        _logoutListenerRegistered = true;
    }
    QCoro::Task<> installing = _installWindowCloseGuard();
    co_await std::move(installing);
}

void TalkSessionController::_onLogoutBus()
{
    QCoro::Task<> exiting = prepareForExit(QStringLiteral("logout_bus"));
    Q_UNUSED(exiting)
}

QCoro::Task<> TalkSessionController::_installWindowCloseGuard()
{
    if (_windowCloseGuardInstalled)
        co_return;
    WindowManager &windows = WindowManager::instance();
    // Without a window there is nothing to guard yet; the next call tries again.
    if (!windows.hasWindow()) {
        AppLogger::warn(kTag, QStringLiteral("window_close_guard_failed err=no main window"));
        co_return;
    }
    // With closing prevented, a close arrives as closeRequested and goes through onWindowClose.
    windows.setPreventClose(true);
    _windowCloseConnection = connect(&windows, &WindowManager::closeRequested, this, &TalkSessionController::onWindowClose);
    _windowCloseGuardInstalled = true;
    AppLogger::info(kTag, QStringLiteral("window_close_guard_installed"));
}

QCoro::Task<> TalkSessionController::prepareForExit(QString reason)
{
    // A second exit joins the running one instead of starting its own.
    if (const std::shared_ptr<AsyncCompleter<bool>> running = _exitFuture) {
        auto joining = running->wait();
        co_await joining;
        co_return;
    }
    const auto exit = AsyncCompleter<bool>::create();
    _exitFuture = exit;
    QPointer<TalkSessionController> self(this);
    try {
        QCoro::Task<> body = _prepareForExitBody(reason);
        co_await std::move(body);
    } catch (const std::exception &e) {
        AppLogger::error(kTag, QStringLiteral("prepare_exit_failed reason=") + reason, errorTextOf(e));
    }
    // The shared future is cleared only when it is still this exit's.
    if (self && _exitFuture == exit)
        _exitFuture.reset();
    // Waiters are released with true even when the exit body threw.
    exit->complete(true);
}

QCoro::Task<> TalkSessionController::_prepareForExitBody(QString reason)
{
    // A window close or a detach does nothing here; the window close has its own path.
    if (reason == QLatin1String("window_close") || reason == QLatin1String("app_detached"))
        co_return;
    if (!_currentTalk)
        co_return;
    QPointer<TalkSessionController> self(this);
    const TalkSessionStatus held = _currentTalk->status;
    const bool active = isOneOf(held, {TalkSessionStatus::starting, TalkSessionStatus::recording, TalkSessionStatus::stopping,
                                       TalkSessionStatus::uploading, TalkSessionStatus::interrupted, TalkSessionStatus::failed});
    // A held talk that is not active is cleared without an upload.
    if (!active) {
        QCoro::Task<> clearing = _hardClearLocal(reason);
        co_await std::move(clearing);
        co_return;
    }
    AppLogger::info(kTag, QStringLiteral("prepare_exit reason=%1 status=%2 id=%3 chunks=%4")
                              .arg(reason, statusName(held), _currentTalk->talkSessionId,
                                   QString::number(_currentTalk->chunksAcked)));
    _showPendingExitToast();
    // Waits up to 3 s for a finish that is already running.
    for (int i = 0; i < kExitWaitSteps && self && _finishing; ++i) {
        QCoro::Task<> waiting = preciseSleep(kExitWaitStepMs);
        co_await std::move(waiting);
    }
    if (!self || !_currentTalk)
        co_return;
    if (_currentTalk->status == TalkSessionStatus::starting) {
        QCoro::Task<bool> asking = _recorder->isRecording();
        QCoro::Task<std::optional<bool>> limited = withinLimit(std::move(asking), kExitRecorderCheckMs);
        // A timeout or an error counts as not recording.
        const bool recording = (co_await std::move(limited)).value_or(false);
        if (!self || !_currentTalk)
            co_return;
        // A placeholder, or a start whose recorder is not running, is cleared instead of sent.
        if (!recording || _currentTalk->talkSessionId == QLatin1String("pending")) {
            QCoro::Task<> clearing = _hardClearLocal(reason);
            co_await std::move(clearing);
            co_return;
        }
        // A start with a running recorder is treated as recording, so the finish ends it as live.
        _currentTalk = _currentTalk->copyWith({.status = TalkSessionStatus::recording});
        _notify();
    }
    const TalkSessionStatus now = _currentTalk->status;
    // The recovery flag lets the finish take these statuses; a recording talk goes through the
    // normal check.
    const bool fromRecovery = isOneOf(now, {TalkSessionStatus::interrupted, TalkSessionStatus::failed,
                                            TalkSessionStatus::uploading, TalkSessionStatus::stopping});
    QCoro::Task<Message> finishing = finishTalk(kExitEndAction, fromRecovery);
    const Message message = co_await std::move(finishing);
    if (!message)
        AppLogger::info(kTag, QStringLiteral("prepare_exit_upload_ok reason=") + reason);
    else
        AppLogger::warn(kTag, QStringLiteral("prepare_exit_upload_failed reason=%1 err=%2").arg(reason, *message));
}

void TalkSessionController::_showPendingExitToast()
{
    _notify();
    // The waiting text goes out on the bus even when no window shows the toast.
    bus().emit(QStringLiteral("talkPendingExit"), Json(kPendingExitText.toStdString()));
    try {
        if (WindowManager::instance().hasWindow())
            AppToast::show(kPendingExitText, nullptr, 10000);
    } catch (const std::exception &e) {
        AppLogger::warn(kTag, QStringLiteral("pending_exit_toast_failed err=") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> TalkSessionController::_hardClearLocal(QString reason)
{
    // A clear already running makes a second one return at once.
    if (_clearing)
        co_return;
    _clearing = true;
    _finishing = true;
    _endStarts();
    QPointer<TalkSessionController> self(this);
    // Its destructor lowers both flags on every return of the coroutine.
    struct Flags
    {
        QPointer<TalkSessionController> owner;
        ~Flags()
        {
            if (owner) {
                owner->_finishing = false;
                owner->_clearing = false;
            }
        }
    } flags{self};
    AppLogger::info(kTag, QStringLiteral("hard_clear_local reason=%1 status=%2 has_session=%3")
                              .arg(reason, statusName(status()), flag(bool(_currentTalk))));
    QCoro::Task<> flushing = AppLogger::flush();
    co_await std::move(flushing);
    if (!self)
        co_return;
    _cancelTicker();
    if (_recorderSubscription)
        disconnect(_recorderSubscription);
    _recorderSubscription = {};
    // The recording ends but its file stays: a clear deletes nothing of a talk.
    bool cancelled = true;
    try {
        QCoro::Task<> cancelling = _recorder->cancel(true);
        co_await std::move(cancelling);
    } catch (...) {
        cancelled = false;
    }
    // When the cancel threw, a stop ends the recording instead; its errors are swallowed.
    if (!cancelled && self) {
        try {
            QCoro::Task<std::optional<QString>> stopping = _recorder->stop();
            co_await std::move(stopping);
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    _tracker.detach();
    // The active pointer is cleared whoever set it.
    TalkSessionLocalStore::clearActivePointer();
    _releaseAudioExclusive();
    _resetToIdle();
    AppLogger::info(kTag, QStringLiteral("hard_clear_local_done reason=") + reason);
    QCoro::Task<> flushingDone = AppLogger::flush();
    co_await std::move(flushingDone);
}

// ---- window close ----------------------------------------------------------------------------

void TalkSessionController::onWindowClose()
{
    QCoro::Task<> handling = _handleWindowCloseAndExit();
    Q_UNUSED(handling)
}

QCoro::Task<> TalkSessionController::_handleWindowCloseAndExit()
{
    // Handled once; a second close request returns at once.
    if (_windowCloseHandling)
        co_return;
    _windowCloseHandling = true;
    QPointer<TalkSessionController> self(this);
    // Only a recording or starting talk gets the longer exit budget.
    const bool live = status() == TalkSessionStatus::recording || status() == TalkSessionStatus::starting;
    // The exit may take as long as sending the talk takes, each step within its own limit; an
    // idle close ends at once.
    ExitWatch::begin(QStringLiteral("window_close"), live ? kCloseWorkLimit : ExitWatch::kIdleLimit);
    // A finish from the talk button must not work on the talk this path holds.
    const bool finishRunning = _finishing;
    _finishing = true;
    _endStarts();
    _stopLiveUpload();
    _cancelTicker();
    if (_recorderSubscription)
        disconnect(_recorderSubscription);
    _recorderSubscription = {};
    // A placeholder has written nothing yet: there is nothing to send.
    if (live && !finishRunning && _currentTalk && _currentTalk->talkSessionId != QLatin1String("pending")) {
        ExitWatch::waitingFor(QStringLiteral("talk_close_upload"));
        QCoro::Task<> sending = _macCloseUploadAndFinish(*_currentTalk);
        co_await std::move(sending);
    }
    AppLogger::info(kTag, QStringLiteral("window_close_exit"));
    ExitWatch::waitingFor(QStringLiteral("log_flush"));
    QCoro::Task<> flushing = AppLogger::flush();
    co_await std::move(flushing);
    ExitWatch::waitingFor(QStringLiteral("event_loop"));
    // Closing is allowed again just before the exit.
    WindowManager::instance().setPreventClose(false);
    if (g_exitHandler)
        g_exitHandler(0);
    else
        QCoreApplication::exit(0);
}

QCoro::Task<> TalkSessionController::_macCloseUploadAndFinish(TalkSession talk)
{
    QPointer<TalkSessionController> self(this);
    const QString id = talk.talkSessionId;
    checkpoint(QStringLiteral("mac_close_upload_begin id=") + id);

    // The recording ends first, so its file is whole when it is measured and sent.
    QString path = talk.audio.filePath;
    // The recorder is given 2000 ms to stop.
    const ReleaseDone release = _releaseRecorder();
    QCoro::Task<std::optional<Release>> stopping = waitAtMost(release, kCloseStopMs);
    const std::optional<Release> answered = co_await std::move(stopping);
    if (!self)
        co_return;
    if (answered && answered->path && !answered->path->isEmpty() && *answered->path != path) {
        QCoro::Task<std::optional<QString>> checking = audioInsideTalk(talk, *answered->path);
        const std::optional<QString> inside = co_await std::move(checking);
        if (inside)
            path = *inside;
    }
    // A timed-out stop is cancelled, and the cancel is capped at 500 ms.
    if (!answered) {
        AppLogger::warn(kTag, QStringLiteral("mac_close_stop_failed err=timeout"));
        QCoro::Task<> cancelling = _recorder->cancel(true);
        QCoro::Task<bool> limited = doneWithinLimit(std::move(cancelling), kCloseCancelMs);
        co_await std::move(limited);
    }
    if (!self)
        co_return;

    // The buffered events and the end of the talk are written before the record is saved.
    _tracker.setRecord(talk.copyWith({.status = TalkSessionStatus::recording}));
    _tracker.flushPageLeave();
    TalkEventTracker::Track closing;
    closing.targetType = QStringLiteral("customer");
    closing.targetId = customerTarget(talk);
    _tracker.track(kExitEndAction, QStringLiteral("session_end"), closing);
    const QList<TalkEvent> closingEvents = _tracker.drain();
    _tracker.detach();
    QCoro::Task<FileResult> appending = TalkSessionLocalStore::appendEvents(talk, closingEvents);
    // The closing events' append is capped at 1200 ms.
    QCoro::Task<std::optional<FileResult>> limitedAppend = withinLimit(std::move(appending), kCloseSaveMs * 4);
    co_await std::move(limitedAppend);

    const QString key = TalkSessionLocalStore::folderKey(talk);
    QCoro::Task<QList<TalkEvent>> loading = TalkSessionLocalStore::loadEvents(key, talk.shopId);
    QList<TalkEvent> events = co_await std::move(loading);
    if (!self)
        co_return;
    Measure measure;
    if (answered) {
        QCoro::Task<Measure> measuring = _measure(talk, path);
        measure = co_await std::move(measuring);
    } else if (QFileInfo(path).isFile()) {
        measure.ok = true;
        measure.fileSize = QFileInfo(path).size();
    }
    if (!self)
        co_return;
    // Closed as live, so the talk ends now.
    TalkSession record = _closedAudio(talk, path, measure, true)
                             .copyWith({.status = TalkSessionStatus::uploading,
                                        .eventCount = talk.eventsUploaded ? talk.eventCount : qint64(events.size())});
    {
        QCoro::Task<bool> saving = save(record);
        QCoro::Task<std::optional<bool>> limited = withinLimit(std::move(saving), kCloseSaveMs);
        co_await std::move(limited);
    }
    if (!self)
        co_return;

    bool ok = false;
    const std::shared_ptr<TalkSessionApi> api = _api;
    const QFileInfo file(path);
    // Sending needs an api, a registered talk and a file of at least 1 byte; anything less saves
    // the record as uploading and reports the close.
    if (api && record.cloudSynced && !path.isEmpty() && file.isFile() && file.size() >= 1) {
        // Events first, then the audio, then the closing call carrying the events' count.
        bool eventsOk = true;
        // The same rule as a normal upload: only events the server has not accepted are sent.
        const qsizetype accepted = record.eventsUploaded ? std::clamp<qsizetype>(record.eventCount, 0, events.size()) : 0;
        QList<TalkEvent> missing = events.mid(accepted);
        if (!missing.isEmpty()) {
            for (TalkEvent &event : missing)
                event.talkSessionId = record.talkSessionId;
            QCoro::Task<TalkApiResult<void>> sending = api->uploadEvents(missing, record.shopId, record.talkSessionId);
            QCoro::Task<std::optional<TalkApiResult<void>>> limited = withinLimit(std::move(sending), kCloseEventsMs);
            const std::optional<TalkApiResult<void>> sent = co_await std::move(limited);
            eventsOk = sent && sent->ok();
            if (!eventsOk)
                AppLogger::warn(kTag, QStringLiteral("mac_close_upload_failed err=events"));
        }
        // True also when there were no events to send.
        if (eventsOk && self) {
            record = record.copyWith({.eventCount = qint64(events.size()), .eventsUploaded = true});
            QCoro::Task<TalkApiResult<QString>> uploading =
                api->uploadAudio(path, record.audio, record.shopId, record.talkSessionId);
            QCoro::Task<std::optional<TalkApiResult<QString>>> limited = withinLimit(std::move(uploading), kCloseAudioMs);
            const std::optional<TalkApiResult<QString>> sent = co_await std::move(limited);
            if (sent && sent->ok()) {
                record = record.copyWith(
                    {.audioUrl = sent->data().value_or(QString()), .audioUploaded = true, .audioSealed = true});
                // The finishing call runs only after the audio went up and carries the count of
                // every stored event.
                QCoro::Task<TalkApiResult<void>> finishing = api->finish(record, events.size());
                QCoro::Task<std::optional<TalkApiResult<void>>> limitedFinish = withinLimit(std::move(finishing), kCloseFinishMs);
                const std::optional<TalkApiResult<void>> finished = co_await std::move(limitedFinish);
                ok = finished && finished->ok();
                if (!ok)
                    AppLogger::warn(kTag, QStringLiteral("mac_close_upload_failed err=finish"));
            } else {
                AppLogger::warn(kTag, QStringLiteral("mac_close_upload_failed err=") +
                                          (sent ? sent->message() : QStringLiteral("timeout")));
            }
        }
    }
    if (!self)
        co_return;
    // A sent talk is saved as completed, and the active pointer is cleared only when it still
    // names this talk.
    if (ok) {
        const TalkSession completed = record.copyWith(
            {.status = TalkSessionStatus::completed, .uploadError = QString(), .statusMessage = QStringLiteral("上传完成")});
        QCoro::Task<bool> saving = save(completed);
        co_await std::move(saving);
        if (self && SharedHelper::getString(TalkSessionLocalStore::activePointerKey) == TalkSessionLocalStore::safeId(key))
            TalkSessionLocalStore::clearActivePointer();
    } else {
        // What went up is kept in the record, so the next start sends only the rest.
        QCoro::Task<bool> saving = save(record);
        QCoro::Task<std::optional<bool>> limited = withinLimit(std::move(saving), kCloseSaveMs);
        co_await std::move(limited);
        if (self) {
            QCoro::Task<> reporting = _notifyServerClose(record);
            co_await std::move(reporting);
        }
    }
    if (!self)
        co_return;
    // The talk is let go in both cases, so the exit continues with nothing held.
    _currentTalk.reset();
    _notify();
    checkpoint(QStringLiteral("mac_close_upload_done ok=%1 id=%2").arg(flag(ok), id));
}

QCoro::Task<> TalkSessionController::_notifyServerClose(TalkSession record)
{
    const std::shared_ptr<TalkSessionApi> api = _api;
    if (!api || !record.cloudSynced)
        co_return;
    // The duration sent is wall-clock time from the start to now.
    const qint64 duration = std::max<qint64>(0, record.startedAt.msecsTo(QDateTime::currentDateTime()));
    QCoro::Task<TalkApiResult<void>> reporting = api->reportClose(record, duration);
    QCoro::Task<std::optional<TalkApiResult<void>>> limited = withinLimit(std::move(reporting), kCloseReportMs);
    const std::optional<TalkApiResult<void>> reported = co_await std::move(limited);
    if (!reported) {
        AppLogger::warn(kTag, QStringLiteral("window_close_notify_failed err=timeout"));
        co_return;
    }
    checkpoint(QStringLiteral("window_close_notify id=%1 ok=%2 duration_ms=%3 chunks=%4")
                   .arg(record.talkSessionId, flag(reported->ok()), QString::number(duration),
                        QString::number(record.chunksAcked)));
}

// ---- dispose ---------------------------------------------------------------------------------

void TalkSessionController::dispose()
{
    // Undoes the listeners, the guards, the ticker and the retries; the held talk is neither saved
    // nor cleared.
    if (_logoutListenerRegistered) {
        bus().off(QStringLiteral("logout"), _logoutListener);
        _logoutListenerRegistered = false;
    }
    if (_lifecycleConnection)
        disconnect(_lifecycleConnection);
    _lifecycleConnection = {};
    if (_windowCloseGuardInstalled) {
        disconnect(_windowCloseConnection);
        _windowCloseConnection = {};
        _windowCloseGuardInstalled = false;
    }
    _cancelTicker();
    _retries->stopRetries();
    if (_recorderSubscription)
        disconnect(_recorderSubscription);
    _recorderSubscription = {};
    // The recorder's dispose task is not waited for.
    QCoro::Task<> disposing = _recorder->dispose();
    Q_UNUSED(disposing)
}
