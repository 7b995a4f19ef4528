#pragma once

#include "commons/async_completer.h"
#include "commons/net/dio_client.h"
#include "features/talk/talk_recorder_client.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_event_tracker.h"
#include "features/talk/talk_session.h"
#include "features/talk/talk_session_control.h"
#include "features/talk/talk_upload_progress.h"

#include "commons/event_bus.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

class TalkLiveUploader;
class TalkSessionRecovery;
class TalkSessionApi;

// The one app-wide owner of the talk: it holds the record of the current talk, drives the
// recorder, the event tracker, the local talk store, the server client and the live uploader, and
// tells its listeners (changed()) of every change of the held talk. Talk operations give nothing
// on success or a Chinese sentence for the user; they never throw.
//
// A finished talk is no longer held: it is saved "uploading" and uploaded in the background, so a
// new talk may start while the previous one still uploads.
class TalkSessionController : public TalkSessionControl, public TalkEventTarget
{
    Q_OBJECT
public:
    using Message = std::optional<QString>;

    static const QString defaultEndAction; // "结束讲单"

    explicit TalkSessionController(std::unique_ptr<TalkRecorderClient> recorder = createTalkRecorder(),
                                   QObject *parent = nullptr);
    ~TalkSessionController() override;

    // The app-wide controller: made on first use, bound to TalkEvents and installed as the
    // controller the screens see. Null while another controller is installed.
    static TalkSessionController *instance();

    // The server client for every talk call of the process: the first one given makes the talk
    // client; a later one only replaces the client kept for other requests.
    void attachApi(DioClient client);
    bool hasApi() const { return bool(_api); }

    const std::optional<TalkSession> &currentTalk() const { return _currentTalk; }
    TalkSessionStatus status() const override;
    bool canChangeCustomer() const override;

    QCoro::Task<Message> startTalk();
    QCoro::Task<Message> finishTalk(QString endActionName = defaultEndAction, bool fromRecovery = false);
    // Registers the talk again when the server does not know it, then sends its events, its audio
    // (unless sealed) and the closing call. Nothing on success.
    QCoro::Task<Message> uploadPending(TalkSession record);
    // The result of the last upload started by a finish: true when it ended well. True at once
    // when none was started.
    QCoro::Task<bool> backgroundUploadResult();

    // TalkEventTarget: reports of the screens reach the tracker.
    void onRouteNameChanged(const QString &routeName) override;
    void trackClick(const QString &action, const Json &metadata, const std::optional<QString> &pageName,
                    const QString &targetId, const QString &targetName, const QString &targetType) override;
    void onPageEnter(const QString &pageLabel, const QString &routeName, const QString &targetId,
                     const QString &targetName, const QString &targetType) override;
    QCoro::Task<> ensureExitGuards() override;
    QCoro::Task<> prepareForExit(QString reason) override;

    // Once per process: follows the application's state, installs the exit guards and takes up
    // every unfinished talk of the signed-in shop, oldest first (resumed 800 ms later, in the
    // background).
    QCoro::Task<> bootstrap();
    // The application's life-cycle states, as the app follows them.
    enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
    void didChangeAppLifecycleState(AppLifecycleState state);
    static AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);
    // The main window was asked to close while the close guard holds it: a recording is stopped,
    // closed and sent within fixed limits, then the application ends with code 0.
    void onWindowClose();
    // Undoes the registrations; the recorder is let go (its file kept).
    void dispose();

    // The held talk's recorded time, from a monotonic clock; zero without a recording talk.
    qint64 elapsedMs() const;
    std::chrono::milliseconds maxRecordingDuration() const { return _maxRecordingDuration; }
    // True once the talks found at start-up have all been handed to their uploads and those
    // uploads have ended (true at once when none were found).
    QCoro::Task<bool> recoveryResult();
    // Whether the start-up look at the stored talks has been made (recoveryResult then waits for
    // what it found).
    bool hasLookedForUnfinishedTalks() const { return bool(_recovery); }

    // Tests run the ticker and the limit faster: every second of the clock counts factor seconds.
    static void setTimeScaleForTests(double factor);
    // Whether a failed upload waits for its next try while the program runs.
    bool uploadRetryPending() const;
    // Tests see the exit code instead of the application ending.
    static void setExitHandlerForTests(std::function<void(int)> handler);

    // How long a finished talk's upload may take before its record is saved as failed (the upload
    // itself goes on).
    static constexpr int kUploadLimitMs = 60000;
    void setUploadLimitMsForTests(int ms) { _uploadLimitMs = ms; }

Q_SIGNALS:
    // The step of the upload of the held talk, with its hint; nothing shows it yet.
    void uploadProgressChanged(const TalkUploadProgress &progress, const QString &hint);

protected:
    // Holds a stored record (a talk found unfinished at start-up) so that a finish can close and
    // upload it.
    void _hold(std::optional<TalkSession> record);

private:
    friend class TalkSessionControllerTestPeer;

    // A new talk id of the given second ("TS" + yyyyMMddHHmmss + four random digits) whose folder
    // under the shop's talks does not exist yet.
    static QCoro::Task<QString> _newSessionId(QDateTime now, QString shopId);

    struct TalkUser
    {
        QString shopId;
        QString username;
    };
    // What stopping the recorder came to: the file is then no longer written.
    struct Release
    {
        std::optional<QString> path; // the recorder's answer, when it gave one
        bool stopped = false;        // a clean stop (not a failure, a cancel or the recorder's limit)
    };
    using ReleaseDone = std::shared_ptr<AsyncCompleter<Release>>;
    // What a finish measured of the recording.
    struct Measure
    {
        bool ok = false;
        qint64 durationMs = 0;
        qint64 fileSize = 0;
    };
    // The upload's latest working copy, shared between the upload and its time limit.
    using WorkingCopy = std::shared_ptr<TalkSession>;

    void _notify();
    static std::optional<TalkUser> _loadCurrentUser();
    QCoro::Task<> _acquireAudioExclusive();
    void _releaseAudioExclusive();
    void _listenRecorder();
    void _onRecorderState(TalkRecorderState state);
    QCoro::Task<> _flushEvents(bool force = false);
    void _persistEventsIfNeeded();
    void _startLiveUpload();
    void _stopLiveUpload();
    void _onLiveUpdate(const TalkSession &updated);
    void _resetToIdle();
    QCoro::Task<> _abortStarting();
    QCoro::Task<Message> _startFailed(QString userMessage, QString fields, QString errorText, QString checkpointLine);

    ReleaseDone _releaseRecorder();
    static QCoro::Task<Measure> _measure(TalkSession record, QString path);
    static TalkSession _closedAudio(const TalkSession &record, const QString &path, const Measure &measure,
                                    bool live);
    // One background upload; a failed one leaves a retry pending.
    QCoro::Task<bool> _backgroundUploadAfterStop(TalkSession closed, ReleaseDone release, bool measured);
    QCoro::Task<bool> _backgroundUploadOnce(TalkSession closed, ReleaseDone release, bool measured);
    QCoro::Task<> _runUpload(TalkSession closed, WorkingCopy work, std::shared_ptr<bool> timedOut,
                             std::shared_ptr<AsyncCompleter<bool>> done);
    QCoro::Task<Message> _uploadPending(TalkSession record, WorkingCopy work);
    QCoro::Task<bool> _uploadLiveChunks(WorkingCopy work, std::shared_ptr<TalkSessionApi> api);
    static TalkSession _finalRecord(const TalkSession &work, TalkSessionStatus status, const QString &message,
                                    const QString &error);
    void _holdIfSame(const QString &handedInId, const TalkSession &copy);
    void _publish(const QString &handedInId, const TalkUploadProgress &progress);
    void _setUploadProgress(const TalkUploadProgress &progress);

    QCoro::Task<> _refreshRecordingLimit();
    void _applyMaxRecordingDuration();
    void _startTicker();
    void _cancelTicker();
    void _onTick();
    QCoro::Task<> _heartbeat(int second, qint64 elapsedMs);
    QCoro::Task<> _forceFinishByMaxDuration();
    QCoro::Task<> _handlePossibleInterruption();
    QCoro::Task<> _persistNow();

    // Recovery at start-up, and the retries of failed uploads while the program runs.
    QCoro::Task<QList<TalkSession>> _findUnfinishedTalks(QSet<QString> skip);
    QCoro::Task<> _autoResumePendingUpload(QList<TalkSession> talks, std::shared_ptr<AsyncCompleter<bool>> done,
                                           int delayMs);
    QCoro::Task<bool> _resumeUploads(QList<TalkSession> talks);
    QCoro::Task<std::optional<TalkSession>> _closeRecovered(TalkSession record, QString endActionName);

    // Exit and window close.
    void _onLogoutBus();
    QCoro::Task<> _installWindowCloseGuard();
    QCoro::Task<> _prepareForExitBody(QString reason);
    void _showPendingExitToast();
    QCoro::Task<> _hardClearLocal(QString reason);
    QCoro::Task<> _handleWindowCloseAndExit();
    QCoro::Task<> _macCloseUploadAndFinish(TalkSession talk);
    QCoro::Task<> _notifyServerClose(TalkSession record);
    // An exit, a clear or a window close took the talk a start is working on.
    void _endStarts() { ++_startEpoch; }

    std::unique_ptr<TalkRecorderClient> _recorder;
    TalkEventTracker _tracker;
    std::shared_ptr<TalkSessionApi> _api;
    std::optional<DioClient> _dioClient;
    QPointer<TalkLiveUploader> _liveUploader;
    std::chrono::milliseconds _maxRecordingDuration = std::chrono::hours(3);
    std::optional<TalkSession> _currentTalk;
    QMetaObject::Connection _recorderSubscription;
    std::shared_ptr<AsyncCompleter<bool>> _backgroundUpload;
    bool _finishing = false;
    int _uploadLimitMs = kUploadLimitMs;

    QTimer *_ticker = nullptr;
    int _tickCount = 0;
    QElapsedTimer _recordingClock; // runs from the start time of the held talk
    qint64 _unscaledMs = 0;        // time of the start itself, which a test's time scale leaves alone
    std::shared_ptr<AsyncCompleter<bool>> _exitFuture;
    std::shared_ptr<AsyncCompleter<bool>> _recovery;
    bool _bootstrapped = false;
    bool _clearing = false;
    bool _logoutListenerRegistered = false;
    bool _windowCloseGuardInstalled = false;
    bool _windowCloseHandling = false;
    EventBus::ListenerId _logoutListener = 0;
    QMetaObject::Connection _windowCloseConnection;
    QMetaObject::Connection _lifecycleConnection;
    // Counts the exits, clears and closes that take a talk from under a running start.
    quint64 _startEpoch = 0;
    // Folders of the talks this process started: never taken up as left behind at start-up.
    QSet<QString> _ownTalks;
    TalkSessionRecovery *_retries = nullptr;
    int _uploadsRunning = 0;
};
