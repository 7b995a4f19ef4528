/*
 * Finds the talks left unfinished in a shop's talk store and, while the program runs, retries the
 * uploads of talks that failed. findUnfinishedTalks resolves the store root and scans every folder
 * on a worker through scanStore. It then walks the records oldest first on the calling thread,
 * using the Hooks to measure recordings and save records, and returns the talks to resume. A
 * process-wide cache of completed session files lets later scans pass unchanged completed talks by
 * unread; it sits behind a mutex because scans run on workers. Each TalkSessionRecovery object
 * drives retries with one single-shot timer whose pause doubles per failed round, and its Retry
 * hooks gate each try and do the finding and uploading.
 */
#include "features/talk/talk_session_recovery.h"

#include "commons/net/server_answers.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/file_stamp.h"
#include "commons/storage/shared_helper.h"
#include "features/talk/talk_session_local_store.h"
#include "features/talk/talk_session_status.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTag = QStringLiteral("talk");

// These hold the pauses actually used. setRetryPausesForTests can change them for the whole
// process.
int g_firstRetryPauseMs = TalkSessionRecovery::kFirstRetryPauseMs;
int g_longestRetryPauseMs = TalkSessionRecovery::kLongestRetryPauseMs;

// The session files last read as completed, by path, with the version read. A completed talk
// never changes again, so its record is not read twice while that version stays in place.
QMutex g_completedMutex;
QHash<QString, QByteArray> g_completed;

struct StoredTalks
{
    QList<TalkSession> records;
    QSet<QString> completed; // folders passed by as known completed
};

// Runs on a worker: it touches no state of the UI thread.
StoredTalks scanStore(const QString &root, const QString &shopId, const QSet<QString> &skip)
{
    StoredTalks stored;
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders) {
        if (skip.contains(folder))
            continue;
        const QString file = root + QLatin1Char('/') + folder + QStringLiteral("/session.json");
        const QByteArray stamp = fileStamp(file);
        if (stamp.isEmpty())
            continue; // a start cut off before its first save left only the folder
        {
            const QMutexLocker lock(&g_completedMutex);
            // A missing entry gives an empty QByteArray, and stamp is non-empty here, so only a
            // stored stamp equal to the current one matches.
            if (g_completed.value(file) == stamp) {
                stored.completed.insert(folder);
                continue;
            }
        }
        // Read after the lock is released, so other scans are not held up by file reads.
        const std::optional<TalkSession> record = TalkSessionLocalStore::readSessionFile(file, folder);
        if (!record) {
            AppLogger::warn(kTag, QStringLiteral("recovery_unreadable id=") + folder);
            continue;
        }
        if (record->shopId != shopId) {
            AppLogger::warn(kTag, QStringLiteral("recovery_foreign_shop id=%1 shop=%2").arg(folder, record->shopId));
            continue;
        }
        // A record whose key does not map to this very folder is skipped. The loop in
        // findUnfinishedTalks derives the folder from the key, so it never acts on a different
        // talk's folder.
        if (TalkSessionLocalStore::safeId(TalkSessionLocalStore::folderKey(*record)) != folder) {
            AppLogger::warn(kTag, QStringLiteral("recovery_id_mismatch id=%1 record=%2")
                                      .arg(folder, TalkSessionLocalStore::folderKey(*record)));
            continue;
        }
        // The stamp is cached, but the record is still returned this time. Only later scans pass
        // it by as completed.
        if (record->status == TalkSessionStatus::completed) {
            const QMutexLocker lock(&g_completedMutex);
            g_completed.insert(file, stamp);
        }
        stored.records.append(*record);
    }
    return stored;
}

} // namespace

QCoro::Task<QList<TalkSession>> TalkSessionRecovery::findUnfinishedTalks(QString shopId, Hooks hooks)
{
    QList<TalkSession> resumed;
    QCoro::Task<QString> rooting = TalkSessionLocalStore::rootDir(shopId);
    const QString root = co_await std::move(rooting);
    // The owner is checked after every await, because it may be destroyed while the coroutine is
    // suspended. In that case the result is empty.
    if (!hooks.owner)
        co_return resumed;
    // root, shopId and skip are captured by copy, so the worker reads nothing from the coroutine
    // frame or the caller.
    QFuture<StoredTalks> scanning = QtConcurrent::run([root, shopId, skip = hooks.skip] { return scanStore(root, shopId, skip); });
    StoredTalks stored = co_await scanning;
    if (!hooks.owner)
        co_return resumed;
    QList<TalkSession> found = std::move(stored.records);
    // The sort is stable, so talks with equal startedAt keep the folder-name order of the scan.
    std::stable_sort(found.begin(), found.end(),
                     [](const TalkSession &a, const TalkSession &b) { return a.startedAt < b.startedAt; });
    const QString pointer = SharedHelper::getString(TalkSessionLocalStore::activePointerKey);
    // The pointer is cleared only if it still names the folder now. A pointer moved on during an
    // await, for example by a save, is left alone.
    const auto clearPointerOf = [&pointer](const QString &folder) {
        if (pointer == folder && SharedHelper::getString(TalkSessionLocalStore::activePointerKey) == folder)
            TalkSessionLocalStore::clearActivePointer();
    };
    // Completed folders taken from the cache are absent from the records, so their pointer is
    // handled here rather than in the loop.
    if (stored.completed.contains(pointer))
        clearPointerOf(pointer);

    for (const TalkSession &record : found) {
        const QString folder = TalkSessionLocalStore::safeId(TalkSessionLocalStore::folderKey(record));
        const TalkSessionStatus status = record.status;
        const QString fields = QStringLiteral(" id=%1 status=%2").arg(record.talkSessionId, TalkSessionStatuses::name(status));
        // An interrupted talk with no uploaded audio is set aside only when its statusMessage
        // carries the marker text.
        bool setAside = status == TalkSessionStatus::interrupted && !record.audioUploaded
                        && record.statusMessage.contains(QStringLiteral("未正常结束"));
        if (status == TalkSessionStatus::recording || status == TalkSessionStatus::starting) {
            // Cut off while it recorded: what the recorder wrote in whole fragments is the talk.
            QCoro::Task<std::optional<qint64>> measuring = hooks.recordedMs(record);
            const std::optional<qint64> recorded = co_await std::move(measuring);
            if (!hooks.owner)
                co_return resumed;
            // For these two statuses the measurement alone decides. nullopt or 0 ms sets the talk
            // aside; 1200 ms keeps it for the checks below.
            setAside = !recorded || *recorded <= 0;
        }
        if (setAside) {
            AppLogger::info(kTag, QStringLiteral("discard_mid_recording_session") + fields);
            clearPointerOf(folder);
            continue;
        }
        if (status == TalkSessionStatus::uploaded) {
            // The server accepted the closing call; only the final save was cut off.
            const TalkSession done = record.copyWith(
                {.status = TalkSessionStatus::completed, .uploadError = QString(), .statusMessage = QStringLiteral("上传完成")});
            // The save result is not checked. The talk is never returned for resuming either way.
            QCoro::Task<bool> saving = hooks.save(done);
            co_await std::move(saving);
            if (!hooks.owner)
                co_return resumed;
            if (SharedHelper::getString(TalkSessionLocalStore::activePointerKey) == folder)
                TalkSessionLocalStore::clearActivePointer();
            continue;
        }
        // starting is listed on its own next to needsRecovery, so a starting talk with a playable
        // recording is resumed.
        if (TalkSessionStatuses::needsRecovery(status) || status == TalkSessionStatus::starting) {
            AppLogger::warn(kTag, QStringLiteral("recovery_found") + fields);
            resumed.append(record);
            continue;
        }
        // Every status not handled above only has its active pointer cleared.
        clearPointerOf(folder);
    }
    co_return resumed;
}

// ---- retries while the program runs ---------------------------------------------------------

void TalkSessionRecovery::setRetryPausesForTests(int firstMs, int longestMs)
{
    // A value of zero or below restores the default for that pause.
    g_firstRetryPauseMs = firstMs > 0 ? firstMs : kFirstRetryPauseMs;
    g_longestRetryPauseMs = longestMs > 0 ? longestMs : kLongestRetryPauseMs;
}

TalkSessionRecovery::TalkSessionRecovery(Retry retry, QObject *parent)
    : QObject(parent)
    , _hooks(std::move(retry))
{
    // Single-shot, so each pause fires one try. isActive on this timer doubles as the
    // pending-retry flag.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        QCoro::Task<> retrying = _retry(QStringLiteral("timer"));
        Q_UNUSED(retrying)
    });
    connect(&ServerAnswers::instance(), &ServerAnswers::answeringAgain, this, [this] {
        // Without a pending retry, meaning no earlier failure, the server answering again starts
        // nothing.
        if (retryPending()) {
            QCoro::Task<> retrying = _retry(QStringLiteral("server_answered"));
            Q_UNUSED(retrying)
        }
    });
}

void TalkSessionRecovery::uploadFailed() { _schedule(true); }

void TalkSessionRecovery::_schedule(bool grow)
{
    // At most one retry is ever waiting. A second failure while the timer runs neither restarts
    // the timer nor raises the round.
    if (_hooks.stopped() || retryPending())
        return;
    // Post-increment: the first failure pauses with round 0 and leaves _round at 1, and the log
    // shows the raised value.
    const int round = grow ? _round++ : _round;
    // The shift is capped at 20 so it stays within qint64. With the defaults, round 0 gives 30000,
    // round 1 gives 60000, and round 6 gives 1920000, which is cut to 1800000.
    const qint64 pause = std::min<qint64>(qint64(g_firstRetryPauseMs) << std::min(round, 20), g_longestRetryPauseMs);
    _timer.start(int(pause));
    AppLogger::info(kTag, QStringLiteral("upload_retry_scheduled in_ms=%1 round=%2").arg(QString::number(pause), QString::number(_round)));
}

QCoro::Task<> TalkSessionRecovery::_retry(QString reason)
{
    // Guards against a second try while one is suspended in find or resume, for example a timer
    // firing during a server-answered try.
    if (_retrying)
        co_return;
    // Stopping first makes this try replace any pause still running, so no second try fires behind
    // it.
    _timer.stop();
    if (_hooks.stopped())
        co_return;
    if (_hooks.busy()) {
        AppLogger::info(kTag, QStringLiteral("upload_retry_postponed reason=") + reason);
        // A busy controller waits the same pause again without growing the round.
        _schedule(false);
        co_return;
    }
    QPointer<TalkSessionRecovery> self(this);
    _retrying = true;
    AppLogger::info(kTag, QStringLiteral("upload_retry_begin reason=%1 round=%2").arg(reason, QString::number(_round)));
    QCoro::Task<QList<TalkSession>> finding = _hooks.find();
    const QList<TalkSession> talks = co_await std::move(finding);
    // The object may be destroyed during the await. It then returns at once and touches no member,
    // leaving _retrying set on a dead object.
    if (!self)
        co_return;
    bool ok = true;
    if (!talks.isEmpty()) {
        QCoro::Task<bool> resuming = _hooks.resume(talks);
        ok = co_await std::move(resuming);
        if (!self)
            co_return;
    }
    _retrying = false;
    AppLogger::info(kTag, QStringLiteral("upload_retry_done ok=%1 talks=%2")
                              .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), QString::number(talks.size())));
    if (ok)
        _round = 0;
    else
        _schedule(true); // a try that failed before its upload (a failed upload left one already)
}
