/*
 * Root application state. initState starts several coroutines without waiting for them.
 * Diagnostics set up the log file and, after the first painted frame and a delay, write a health
 * snapshot of the shop folder; a stored timestamp holds back repeats. Bus events for logout,
 * upload permission and refresh go to local handlers, and every other subscribed event goes to the
 * SyncEngine, which reads _allowUpload through a callback. Each coroutine checks a QPointer after
 * its waits, because the state can be destroyed meanwhile.
 */
#include "main/my_app_state.h"
#include "commons/precise_sleep.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/net/dio_client.h"
#include "commons/net/session_watchdog.h"
#include "commons/storage/shared_helper.h"
#include "sync/index_video_sync.h"
#include "sync/sync_engine.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <qcoro/qcorotimer.h>
#include <system_error>

namespace {

// Log categories for the session setup and the health snapshot.
const QString kDiag = QStringLiteral("diag");
const QString kHealth = QStringLiteral("health");

// Files larger than 2 MiB are only listed by size, never read or decoded.
constexpr qint64 kMaxCheckedFileBytes = 2097152;

// The files of the shop folder that a health snapshot looks at, in this order.
const QStringList &healthFiles()
{
    static const QStringList files = {"shopInfo.dat", "-5_1images.dat", "-5images.dat",
                                      "-6images.dat", "-6imagesDetails.dat", "-4images.dat",
                                      "-3images.dat", "-collect.dat", "errorimgs.txt"};
    return files;
}

// "<platform> <system version> cpu=<processors> host=<host name>", the platform as the running
// system names its kernel ("linux", "darwin", …).
QString machineDescription()
{
    return QStringLiteral("%1 %2 cpu=%3 host=%4")
        .arg(QSysInfo::kernelType(), QSysInfo::productVersion())
        .arg(QThread::idealThreadCount())
        .arg(QSysInfo::machineHostName());
}

QString localIsoTime(const QDateTime &time)
{
    // Local time with milliseconds and no zone offset.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Decoded data files are lists or maps; anything else is named as the JSON library names it.
QString jsonTypeName(const Json &value)
{
    if (value.is_array())
        return QStringLiteral("list");
    if (value.is_object())
        return QStringLiteral("map");
    return QString::fromLatin1(value.type_name());
}

} // namespace

MyAppState::MyAppState(QObject *parent)
    : QObject(parent)
{
}

MyAppState::~MyAppState()
{
    // Drops the bus subscriptions by event name, for the same list that _subscribeBusEvents used.
    for (const QString &event : subscribedEvents())
        bus().off(event);
    // The application filter is installed only while a frame is awaited; the instance check covers
    // teardown after the application object is gone.
    if (_watchingFrames && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

const QStringList &MyAppState::subscribedEvents()
{
    // logout, allowUpload and refreshAll have their own handlers; every other name here is
    // forwarded to the sync engine.
    static const QStringList events = {
        "uploadImage", "uploadIndexVideo", "uploadAboutMe", "uploadXinpin", "uploadTaocan",
        "uploadFilm", "uploadWorks",
        "startWorksList", "startWorksDetail", "startWorksListOther", "startWorksDetailOther",
        "startAboutUsList", "startAboutUsDetail", "startAboutUsListOther", "startAboutUsDetailOther",
        "startXinpinList", "startXinpinDetail", "startXinpinListOther", "startXinpinDetailOther",
        "logout", "allowUpload", "refreshAll", "startCatelogo"};
    return events;
}

QCoro::Task<QString> MyAppState::getUserDirectoryPath()
{
    co_return co_await resolveShopDataDirectory();
}

void MyAppState::initState()
{
    _commonDatas = &commonDatas::instance();
    // Each coroutine runs up to its first wait and returns; the rest continues later, so the steps
    // overlap after that point. _buildServerClient is synchronous, so the sync engine exists
    // before any bus event can be forwarded.
    _initDiagnostics();
    _localIshaveIndexVideo();
    _buildServerClient();
    _subscribeBusEvents();
    _deleteErrorImgs();
    _maybeStartSessionWatch();
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

QCoro::Task<> MyAppState::_initDiagnostics()
{
    QPointer<MyAppState> self(this);
    // The session id is "<ms since epoch>-<pid>". It is copied into a local because the member may
    // be gone by the time the coroutine resumes.
    _diagSessionId = QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(QCoreApplication::applicationPid());
    const QString sessionId = _diagSessionId;
    try {
        // Failures in resolving the folder or opening the file sink are caught below and logged as
        // session_init_failed.
        const QString shopDir = co_await resolveShopDataDirectory();
        co_await AppLogger::initFileSink(shopDir, machineDescription(), sessionId);
        AppLogger::info(kDiag, QStringLiteral("session_ready id=%1 path=%2").arg(sessionId, shopDir));
        if (!self)
            co_return;
        // The snapshot waits for the first painted frame, so it never delays startup. The captured
        // QPointer makes the callback do nothing if the state has died by then.
        _afterNextFrame([self, shopDir] {
            if (self)
                self->_kickoffHealthSnapshotAfterIdle(shopDir);
        });
    } catch (const std::exception &e) {
        AppLogger::error(kDiag, QStringLiteral("session_init_failed"), QString::fromUtf8(e.what()));
    }
}

void MyAppState::_afterNextFrame(std::function<void()> callback)
{
    // Several callbacks can wait on the same frame; the filter is installed only once for them.
    _afterFrameCallbacks.push_back(std::move(callback));
    if (!_watchingFrames && QCoreApplication::instance()) {
        _watchingFrames = true;
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Asks MyApp to repaint, so a paint event comes even when nothing else on screen changes.
    Q_EMIT frameWanted();
}

bool MyAppState::eventFilter(QObject *watched, QEvent *event)
{
    // Any widget's paint event in the application counts as the frame.
    if (_watchingFrames && event->type() == QEvent::Paint) {
        // The frame ends once this paint has been handled; run the callbacks just after it.
        _watchingFrames = false;
        QCoreApplication::instance()->removeEventFilter(this);
        // A zero-delay timer runs after the current event is done. The list is moved out first, so
        // callbacks that call _afterNextFrame again queue for the next frame. The clear resets the
        // moved-from vector.
        QTimer::singleShot(0, this, [this] {
            auto callbacks = std::move(_afterFrameCallbacks);
            _afterFrameCallbacks.clear();
            for (auto &callback : callbacks)
                callback();
        });
    }
    // The base result is returned, so the paint itself is never blocked.
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> MyAppState::_kickoffHealthSnapshotAfterIdle(QString shopDir)
{
    QPointer<MyAppState> self(this);
    co_await preciseSleep(kHealthSnapshotDelayMs);
    if (!self)
        co_return;
    co_await _scheduleHealthSnapshot(shopDir);
}

QCoro::Task<> MyAppState::_scheduleHealthSnapshot(QString shopDir)
{
    // Keeps two snapshots from overlapping; the flag is set before the first wait below.
    if (_healthSnapshotRunning) {
        AppLogger::info(kHealth, QStringLiteral("snapshot_skipped reason=in_flight"));
        co_return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 last = SharedHelper::getInt(QStringLiteral("health_snapshot_last_ms"));
    // A last time in the future (clock moved back, damaged value) would block every later
    // snapshot until that time; it counts as no snapshot.
    const bool due = last < 1 || last > now || now - last >= kHealthSnapshotMinGapMs;
    if (!due) {
        AppLogger::info(kHealth, QStringLiteral("snapshot_skipped reason=cooldown since_last_success_ms=%1 min_gap_ms=%2 cooldown_remaining_ms=%3")
                                     .arg(now - last)
                                     .arg(kHealthSnapshotMinGapMs)
                                     .arg(last - now + kHealthSnapshotMinGapMs));
        co_return;
    }
    QPointer<MyAppState> self(this);
    _healthSnapshotRunning = true;
    try {
        co_await _logHealthSnapshot(shopDir);
        // The start time is stored only after a snapshot succeeds, so a failed one can be retried
        // at the next start.
        SharedHelper::setInt(QStringLiteral("health_snapshot_last_ms"), now);
    } catch (const std::exception &e) {
        AppLogger::error(kHealth, QStringLiteral("snapshot_failed"), QString::fromUtf8(e.what()));
    }
    // The flag is a member, so it is cleared only while the object still exists. This runs after
    // both success and failure.
    if (self)
        _healthSnapshotRunning = false;
}

QCoro::Task<> MyAppState::_logHealthSnapshot(QString shopDir)
{
    QElapsedTimer watch;
    watch.start();
    AppLogger::info(kHealth, QStringLiteral("prefs keynumber=%1 isLogin=%2 pathDir=%3 indexVideoUrl=%4")
                                 .arg(SharedHelper::getString(QStringLiteral("keynumber")),
                                      SharedHelper::getString(QStringLiteral("isLogin")),
                                      SharedHelper::getString(QStringLiteral("pathDir")),
                                      SharedHelper::getString(QStringLiteral("index_video_url"))));
    QPointer<MyAppState> self(this);
    // Files are checked one at a time in healthFiles order, stopping if the state is destroyed
    // between them.
    for (const QString &name : healthFiles()) {
        co_await _logFileHealth(QDir(shopDir).filePath(name));
        if (!self)
            co_return;
    }
    AppLogger::info(kHealth, QStringLiteral("snapshot_complete elapsed_ms=%1").arg(watch.elapsed()));
}

QCoro::Task<> MyAppState::_logFileHealth(QString path)
{
    QFileInfo info(path);
    if (!info.exists()) {
        AppLogger::warn(kHealth, QStringLiteral("file_missing path=%1").arg(path));
        co_return;
    }
    const qint64 size = info.size();
    AppLogger::info(kHealth, QStringLiteral("file_present path=%1 size=%2 modified=%3")
                                 .arg(path)
                                 .arg(size)
                                 .arg(localIsoTime(info.lastModified())));
    // Empty files and files over the limit get only their metadata logged.
    if (size == 0 || size > kMaxCheckedFileBytes)
        co_return;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::error(kHealth, QStringLiteral("file_check_failed path=%1").arg(path), file.errorString());
        co_return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // A file holding only whitespace is reported as empty rather than as invalid JSON.
    if (text.trimmed().isEmpty()) {
        AppLogger::warn(kHealth, QStringLiteral("file_empty path=%1").arg(path));
        co_return;
    }
    // Every name in healthFiles ends in .dat or .txt, so for these files decoding always follows.
    if (!path.endsWith(QLatin1String(".dat")) && !path.endsWith(QLatin1String(".txt")))
        co_return;
    // An empty optional means the text did not parse as JSON.
    const std::optional<Json> decoded = co_await decodeJsonOffMainThreadIfLarge(text);
    if (decoded)
        AppLogger::info(kHealth, QStringLiteral("json_ok path=%1 type=%2").arg(path, jsonTypeName(*decoded)));
    else
        AppLogger::warn(kHealth, QStringLiteral("json_invalid path=%1 error=%2").arg(path, QStringLiteral("not valid JSON text")));
}

// ---------------------------------------------------------------------------------------------
// Index video, failure file, session watch

QCoro::Task<> MyAppState::_localIshaveIndexVideo()
{
    QPointer<MyAppState> self(this);
    const QString shopDir = co_await resolveShopDataDirectory();
    // The local video is probed only if the state outlived the folder lookup.
    if (!self)
        co_return;
    IndexVideoSync::probeLocalVideo(shopDir);
}

QCoro::Task<> MyAppState::_deleteErrorImgs()
{
    // A keynumber of "nohave" skips the deletion altogether.
    if (SharedHelper::getString(QStringLiteral("keynumber")) == QLatin1String("nohave"))
        co_return;
    const QString shopDir = co_await resolveShopDataDirectory();
    const QString file = QDir(shopDir).filePath(QStringLiteral("errorimgs.txt"));
    // The file is deleted only if it exists; the result of the delete is not used.
    if (QFileInfo::exists(file))
        co_await _safeDeleteFile(file, QStringLiteral("delete_errorimgs"));
}

QCoro::Task<bool> MyAppState::_safeDeleteFile(QString file, QString stage)
{
    // Returns the engine's task directly, so awaiting this awaits the engine's delete.
    return SyncEngine::safeDeleteFile(std::move(file), std::move(stage));
}

void MyAppState::_maybeStartSessionWatch()
{
    // At startup the session watch runs only for a stored login; otherwise it starts on
    // allowUpload.
    if (SharedHelper::getString(QStringLiteral("isLogin")) == QLatin1String("yes"))
        _startSessionMonitorAndWatchdog();
}

// ---------------------------------------------------------------------------------------------
// Bus wiring

void MyAppState::_subscribeBusEvents()
{
    for (const QString &event : subscribedEvents()) {
        // Each handler holds its own QPointer and a copy of the event name, which picks the branch
        // when the event arrives.
        QPointer<MyAppState> self(this);
        bus().on(event, [self, event](const Json &payload) {
            if (!self)
                return;
            if (event == QLatin1String("logout"))
                self->_onLogout();
            else if (event == QLatin1String("allowUpload"))
                self->_onAllowUpload();
            else if (event == QLatin1String("refreshAll"))
                self->_onRefreshAll();
            else
                self->_onSyncEvent(event, payload);
        });
    }
}

void MyAppState::_onLogout()
{
    // Session monitoring stops before the account state is cleared.
    _stopSessionMonitorAndWatchdog();
    _logout();
}

void MyAppState::_onAllowUpload()
{
    // The sync engine reads this flag through the callback given at 795, so uploads are allowed at
    // once.
    _allowUpload = true;
    _startSessionMonitorAndWatchdog();
}

void MyAppState::_onRefreshAll()
{
    // Uploads stay blocked after a refresh until allowUpload comes again.
    _allowUpload = false;
}

QCoro::Task<> MyAppState::_logout()
{
    commonDatas &state = commonDatas::instance();
    state.isCheckIndexLocalVideo2();
    // -1 marks that no store is selected.
    state.changeStoreid(-1);
    // The next account starts where the first sign-in of the run started, with no way back
    // into the screens of this one, and with none of this shop's menus or shop types shown
    // while its own reply or stored menu is awaited.
    state.clearNavigationContext();
    state.clearHomeMenu();
    AppGlobal::instance().setShopTypes(std::nullopt);

    // Clears the per-account preferences: some are reset to fixed values and the others are
    // removed.
    SharedHelper::setString(QStringLiteral("index_video_url"), QString());
    SharedHelper::setInt(QStringLiteral("last_check_time"), 0);
    SharedHelper::setString(QStringLiteral("isemployee"), QStringLiteral("1"));
    for (const char *key : {"imagesize_pad", "imagesize_desk", "imagesize_fm_desk"})
        SharedHelper::setString(QString::fromLatin1(key), QStringLiteral("0"));
    for (const char *key : {"qingdantype", "fonttype", "is_open_luyin", "talk_max_record_minutes", "session_token",
                            "talk_session_active_id"})
        SharedHelper::removeValue(QString::fromLatin1(key));
    CustomerContext::clearOnLogout();
    // Drops the sync payloads still queued for the old account; upload permission is then
    // withdrawn.
    _clearPendingSyncPayloads();
    _allowUpload = false;
    co_return;
}

// ---------------------------------------------------------------------------------------------
// Hooks

void MyAppState::_buildServerClient()
{
    // The downloaders capture a raw pointer to this client, so the client must outlive the sync
    // engine.
    _dio = std::make_unique<DioClient>();
    SyncEngine::Downloaders downloads;
    downloads.image = [dio = _dio.get()](QString url, QString target, SyncEngine::ProgressFn onProgress) {
        return dio->downloadImage(std::move(url), std::move(target), std::move(onProgress));
    };
    downloads.video = [dio = _dio.get()](QString url, QString target, SyncEngine::ProgressFn onProgress) {
        return dio->downloadVideo(std::move(url), std::move(target), std::move(onProgress));
    };
    // The gate reads _allowUpload on every call, so changes in the bus handlers take effect
    // without rebuilding the engine.
    _sync = std::make_unique<SyncEngine>(std::move(downloads), [this] { return _allowUpload; });
}

void MyAppState::_startSessionMonitorAndWatchdog()
{
    // Paired with _stopSessionMonitorAndWatchdog, which logout calls.
    DioClient::startSessionMonitor();
    SessionWatchdog::instance().start();
}

void MyAppState::_stopSessionMonitorAndWatchdog()
{
    DioClient::stopSessionMonitor();
    SessionWatchdog::instance().stop();
}

void MyAppState::_clearPendingSyncPayloads()
{
    // Checks for null because events can arrive before the engine is built.
    if (_sync)
        _sync->logout();
}

void MyAppState::_onSyncEvent(const QString &event, const Json &payload)
{
    // Events that arrive while there is no engine are dropped.
    if (_sync)
        _sync->receive(event, payload);
}
