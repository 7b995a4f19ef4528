/*
 * Runs the shared side of the content sync: receive passes each catalogue event to the first kind
 * whose event name matches, or else to the first kind that takes it as a follow-up. Every download
 * goes through downloadTo. It reports throttled "downloadProgress" events per target, adds each
 * success to the media index, and records each failure in a per-shop list that saveErrorNow writes
 * to "errorimgs.txt". Coroutines copy the shared _alive flag before they suspend and stop once it
 * reads false, so they never touch a destroyed engine. logout swaps _sessionLive, so transfers of
 * the ended session are dropped. Stages await syncShopFolder before downloading, so a killed run's
 * leftovers are gone first.
 */
#include "sync/sync_engine.h"

#include "commons/storage/app_logger.h"
#include "commons/event_bus.h"
#include "commons/net/sign_in_session.h"
#include "commons/storage/shared_helper.h"
#include "sync/catelogo_sync.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_image_sync.h"
#include "sync/index_video_sync.h"
#include "sync/media_index.h"
#include "sync/media_naming.h"
#include "sync/price_list_sync.h"
#include "sync/sync_kind.h"
#include "sync/works_sync.h"

#include <QDir>
#include <QDirIterator>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <qcoro/qcorotimer.h>
#include <unistd.h>

namespace {

// A progress event for a target is dropped only when both hold: under 180 ms since its last event,
// and under 2 points of change. At 50 ms, 10→11 is dropped but 10→12 goes out; at 200 ms, 10→10
// goes out.
constexpr qint64 kProgressThrottleMs = 180;
constexpr int kProgressThrottleStep = 2;
// safeDeleteDir waits attempt × 120 ms between its four attempts: 120, 240, then 360 ms, with no
// wait after the last.
constexpr int kDeleteAttempts = 4;
constexpr int kDeleteBackoffMs = 120;
// Strictly above this warns: 50 ms exactly is not slow.
constexpr qint64 kSlowIoMs = 50;
// Number of downloads both runBatchedDownloads overloads start together before waiting for the
// group.
constexpr std::size_t kBatchSize = 4;
// giveTurn yields at most once per this many milliseconds, shared across all callers.
constexpr qint64 kTurnEveryMs = 4;

const QString kTagDownload = QStringLiteral("download");
const QString kTagStorage = QStringLiteral("storage");

// The outcome of a POSIX call: code and error hold errno and its text, and are set only when ok is
// false.
struct OsResult
{
    bool ok;
    int code;
    QString error;
};

// Any nonzero rc counts as failure. errno is read at once, before another call can overwrite it.
OsResult osCall(int rc)
{
    if (rc == 0)
        return {true, 0, {}};
    const int code = errno;
    return {false, code, QString::fromLocal8Bit(std::strerror(code))};
}

// The shop the failure list is compared against; surrounding blanks are trimmed so a padded stored
// value names the same shop.
QString currentShopId()
{
    return SharedHelper::getString(QStringLiteral("keynumber")).trimmed();
}

} // namespace

// Each kind gets the engine itself; the kinds are owned here and outlive nothing of the engine.
SyncEngine::SyncEngine(Downloaders downloaders, std::function<bool()> allowUpload, QObject *parent)
    : QObject(parent)
    , _downloaders(std::move(downloaders))
    , _allowUpload(std::move(allowUpload))
    , _homeImages(std::make_unique<HomeImageSync>(*this))
    , _indexVideo(std::make_unique<IndexVideoSync>(*this))
    , _catelogo(std::make_unique<CatelogoSync>(*this))
    , _aboutUs(std::make_unique<EntrySectionSync>(*this, EntrySectionSync::aboutUsNames()))
    , _xinpin(std::make_unique<EntrySectionSync>(*this, EntrySectionSync::xinpinNames()))
    , _works(std::make_unique<WorksSync>(*this))
    , _priceList(std::make_unique<PriceListSync>(*this))
    , _films(std::make_unique<FilmSync>(*this))
{
    // The order of _kinds is the order receive tries them in, so an event name shared by two kinds
    // goes to the earlier one.
    _kinds = {_homeImages.get(), _indexVideo.get(), _catelogo.get()};
    _kinds.insert(_kinds.end(), {_aboutUs.get(), _xinpin.get(), _works.get(), _priceList.get(), _films.get()});
}

// Copies of _alive held by suspended coroutines read false from here on. Transfers still waiting
// for a slot see the session flag false and are not sent.
SyncEngine::~SyncEngine()
{
    *_alive = false;
    _sessionLive->store(false);
}

// Exact event names are tried before any follow-up, so a kind's follow-up never steals another
// kind's catalogue event.
bool SyncEngine::receive(const QString &event, const Json &payload)
{
    for (SyncKind *kind : _kinds) {
        if (kind->eventName() == event) {
            kind->receive(payload);
            return true;
        }
    }
    for (SyncKind *kind : _kinds) {
        if (kind->receiveFollowUp(event))
            return true;
    }
    return false;
}

// The old flag is set false before being replaced. Downloads holding it stay withdrawn for good,
// while downloads of the next session get a fresh true flag.
void SyncEngine::logout()
{
    _sessionLive->store(false);
    _sessionLive = std::make_shared<std::atomic<bool>>(true);
    _mediaIndex.reset();
    for (SyncKind *kind : _kinds)
        kind->abandonChain();
    _failures.clear();
    _failuresShop.clear();
}

// Both conditions are needed: a busy kind that does not hold back the file does not count.
bool SyncEngine::errorFileHeldBack() const
{
    for (const SyncKind *kind : _kinds) {
        if (kind->holdsBackErrorFile() && kind->busy())
            return true;
    }
    return false;
}

void SyncEngine::useMediaIndex(std::shared_ptr<MediaIndex> index)
{
    _mediaIndex = std::move(index);
}

// The index only answers for the shop folder it was read from; any other folder, or no index,
// falls back to checking the disk.
bool SyncEngine::mediaExists(const QString &shopDir, const QString &folder, const QString &name) const
{
    if (!_mediaIndex || _mediaIndex->shopDir() != shopDir)
        return MediaNaming::mediaExists(shopDir, folder, name);
    // A name the path check refuses is never there, as on disk.
    return MediaNaming::mediaPath(shopDir, folder, name) && _mediaIndex->has(folder, name);
}

std::optional<QString> SyncEngine::mediaTarget(const QString &shopDir, const QString &folder, const QString &name)
{
    // A refused name is logged by the check itself, once.
    return MediaNaming::mediaPath(shopDir, folder, name);
}

// ---------------------------------------------------------------------------------------------
// Downloads

QCoro::Task<QString> SyncEngine::syncShopFolder()
{
    // shopDir is resolved before the sweep check. If the engine dies meanwhile, the folder is
    // returned unswept and no completer is stored.
    const auto alive = _alive;
    const QString shopDir = co_await resolveShopDataDirectory();
    if (!*alive)
        co_return shopDir;
    auto swept = _swept.value(shopDir);
    // The completer is stored before the sweep is awaited. A second caller for the same folder
    // then waits on it instead of sweeping again, and later callers find it completed and go
    // straight on.
    if (!swept) {
        swept = AsyncCompleter<bool>::create();
        _swept.insert(shopDir, swept);
        auto sweep = sweepLeftovers(shopDir);
        co_await sweep;
        swept->complete(true);
    } else if (!swept->isCompleted()) {
        co_await swept->wait();
    }
    co_return shopDir;
}

QCoro::Task<> SyncEngine::sweepLeftovers(QString shopDir)
{
    const QString root = MediaNaming::mediaRoot(shopDir);
    // Only the root string is captured, so the pool thread shares no engine state. Logging happens
    // back on the awaiting side, after the result arrives.
    QFuture<QStringList> removed = QtConcurrent::run([root] {
        QStringList gone;
        QDirIterator it(root, {QStringLiteral("*.part"), QStringLiteral(".srgb_*")}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFile::remove(path))
                gone << path;
        }
        return gone;
    });
    const QStringList gone = co_await removed;
    for (const QString &path : gone)
        AppLogger::info(kTagStorage, QStringLiteral("stage=sync_start removed_leftover path=%1").arg(path));
}

// The timer is static, so every stage shares one turn interval. The first call ever always yields,
// because the timer starts invalid.
QCoro::Task<> SyncEngine::giveTurn()
{
    // A turn for every work would cost a timer for each of thousands of works that need nothing;
    // a turn every few milliseconds keeps the loop as free for the user.
    static QElapsedTimer sinceTurn; // UI thread only
    if (sinceTurn.isValid() && sinceTurn.elapsed() < kTurnEveryMs)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The timer restarts after the yield, so the 4 ms count from when the loop handed control
    // back.
    sinceTurn.start();
}

QCoro::Task<QString> SyncEngine::downLoadImage2(QString shopDir, QString url, QString name, QString folder, QString label)
{
    // Image and video differ only in which downloader downloadTo picks.
    return downloadOne(std::move(shopDir), std::move(url), std::move(name), std::move(folder), std::move(label), false);
}

QCoro::Task<QString> SyncEngine::downLoadVideo2(QString shopDir, QString url, QString name, QString folder, QString label)
{
    return downloadOne(std::move(shopDir), std::move(url), std::move(name), std::move(folder), std::move(label), true);
}

DownloadTrail::Started SyncEngine::startImage(QString shopDir, QString url, QString name, QString folder, QString label)
{
    // The same completer goes into the download and back to the caller. The download completes it
    // true once the body is in, or false when it ends without one.
    auto bodyIn = AsyncCompleter<bool>::create();
    const std::optional<QString> target = mediaTarget(shopDir, folder, name);
    return DownloadTrail::Started{downloadTo(target, std::move(shopDir), std::move(url), std::move(name), std::move(folder),
                                             std::move(label), false, bodyIn),
                                  bodyIn};
}

QCoro::Task<QString> SyncEngine::downloadOne(QString shopDir, QString url, QString name, QString folder, QString label,
                                             bool video)
{
    // A refused name still goes to downloadTo, which reports it failed without any request.
    const std::optional<QString> target = mediaTarget(shopDir, folder, name);
    co_return co_await downloadTo(target, shopDir, url, name, folder, label, video);
}

QCoro::Task<QString> SyncEngine::downloadTo(std::optional<QString> checked, QString shopDir, QString url, QString name,
                                            QString folder, QString label, bool video,
                                            std::shared_ptr<AsyncCompleter<bool>> bodyIn)
{
    // However the download ends, a stage waiting for its body goes on.
    struct BodyInAtEnd
    {
        std::shared_ptr<AsyncCompleter<bool>> completer;
        ~BodyInAtEnd()
        {
            if (completer)
                completer->complete(false);
        }
    } const bodyInAtEnd{bodyIn};
    // These are captured before the first suspension, so they describe the session and engine as
    // they were when the download began.
    const auto alive = _alive;
    const auto session = _sessionLive;
    const SignInSession::Ticket signIn = SignInSession::pin();
    const QString what = video ? QStringLiteral("video") : QStringLiteral("image");
    // A per-engine counter that ties a download's start, success and failure log lines together.
    const quint64 seq = ++_downloadSeq;
    QElapsedTimer elapsed;
    elapsed.start();

    // A refused name is reported like a failed download but never reaches the disk or the network.
    const QString target = checked.value_or(MediaNaming::mediaRoot(shopDir) + '/' + folder + '/' + name);

    QString result = QStringLiteral("failed");
    if (checked) {
        // The work's folder is made by the download on its file thread: a folder made here would
        // hold the UI thread whenever the disk is busy, and thousands are made in a first sync.
        AppLogger::info(kTagDownload, QStringLiteral("seq=%1 %2 start dir=%3 name=%4 url=%5 target=%6")
                                          .arg(seq).arg(what, folder, name, url, target));
        emitProgress(target, folder, name, url, 0, 0, 0, QStringLiteral("start"));
        // The throttle entry starts at 0 with its timer running. A "downloading" report within 180
        // ms of "start" that moves under 2 points is therefore dropped.
        ProgressEmitState start;
        start.lastEmit.start();
        _progressThrottle.insert(target, start);

        const auto reportProgress = [this, alive, target, folder, name, url](qint64 received, qint64 total) {
            if (!*alive)
                return;
            // An unknown or zero total reports 0. Otherwise the value is rounded and clamped: 512
            // of 2048 gives 25, and 1 of 3 gives 33.
            const int progress = total < 1
                ? 0
                : int(std::clamp<long>(std::lround(double(received) * 100.0 / double(total)), 0L, 100L));
            if (shouldEmitProgress(target, progress))
                emitProgress(target, folder, name, url, received, total, progress, QStringLiteral("downloading"));
        };
        // A sign-out ends the chain: its downloads still waiting for a slot are not sent.
        const ProgressFn onProgress(
            reportProgress,
            [bodyIn] {
                if (bodyIn)
                    bodyIn->complete(true);
            },
            [session] { return session->load(); });
        const DownloadFn &download = video ? _downloaders.video : _downloaders.image;
        result = co_await download(url, target, onProgress);
        // The engine may be gone after the await, so the return happens before any member is
        // touched.
        if (!*alive)
            co_return QStringLiteral("failed");
    }

    // The entry is removed on every ending, so the map holds only running downloads and a retry of
    // the same target starts afresh.
    _progressThrottle.remove(target);
    if (result == QLatin1String("success")) {
        // Only the index of the same shop learns the file; an index for another folder would
        // answer wrongly.
        if (_mediaIndex && _mediaIndex->shopDir() == shopDir)
            _mediaIndex->add(folder, name);
        emitProgress(target, folder, name, url, 1, 1, 100, QStringLiteral("success"));
        AppLogger::info(kTagDownload, QStringLiteral("seq=%1 %2 success dir=%3 name=%4 elapsed_ms=%5")
                                          .arg(seq).arg(what, folder, name).arg(elapsed.elapsed()));
        co_return target;
    }
    // The end of the transfer still goes out: the activity indicators counted its start.
    emitProgress(target, folder, name, url, 0, 0, 0, QStringLiteral("failed"));
    // After a sign-out, or another account's sign-in, the list and the log's warnings belong to
    // the next session, possibly another shop.
    if (!signIn.isCurrent()) {
        AppLogger::info(kTagDownload, QStringLiteral("seq=%1 %2 failure_dropped dir=%3 name=%4 elapsed_ms=%5 reason=signed_out")
                                          .arg(seq).arg(what, folder, name).arg(elapsed.elapsed()));
        co_return QStringLiteral("failed");
    }
    AppLogger::warn(kTagDownload, QStringLiteral("seq=%1 %2 failed dir=%3 name=%4 elapsed_ms=%5")
                                      .arg(seq).arg(what, folder, name).arg(elapsed.elapsed()));
    // Even with the same sign-in current, a logout in between has set this false, and the failure
    // stays out of the list.
    if (session->load())
        recordDownloadFailure(label, target, url);
    co_return QStringLiteral("failed");
}

QCoro::Task<QString> SyncEngine::downloadImageIfMissing(QString shopDir, QString url, QString name, QString folder,
                                                       QString label)
{
    // An existing, usable file skips the network entirely. The name comes back, not the path as
    // with the other downloads.
    const std::optional<QString> target = mediaTarget(shopDir, folder, name);
    if (target && MediaNaming::isUsableFile(*target))
        co_return name;
    // A refused name is failed (and recorded) by the download operation without a request.
    const QString result = co_await downloadTo(target, shopDir, url, name, folder, label, false);
    // Success maps to name, the same value as the already-present case, so callers treat both
    // alike.
    co_return result == QLatin1String("failed") ? result : name;
}

void SyncEngine::emitProgress(const QString &path, const QString &folder, const QString &name, const QString &url,
                              qint64 received, qint64 total, int progress, const QString &status)
{
    Json event = Json::object();
    event["path"] = toStd(path);
    event["dir"] = toStd(folder);
    event["name"] = toStd(name);
    event["url"] = toStd(url);
    event["received"] = received;
    event["total"] = total;
    event["progress"] = progress;
    event["status"] = toStd(status);
    bus().emit(QStringLiteral("downloadProgress"), event);
}

// A path not yet in the map always emits and seeds its entry; after that, emitting resets both the
// reference progress and the timer.
bool SyncEngine::shouldEmitProgress(const QString &path, int progress)
{
    auto it = _progressThrottle.find(path);
    if (it == _progressThrottle.end()) {
        ProgressEmitState state;
        state.lastProgress = progress;
        state.lastEmit.start();
        _progressThrottle.insert(path, state);
        return true;
    }
    if (it->lastEmit.elapsed() < kProgressThrottleMs && std::abs(progress - it->lastProgress) < kProgressThrottleStep)
        return false;
    it->lastProgress = progress;
    it->lastEmit.start();
    return true;
}

// The first group always starts. mayGoOn is asked only before each later group, and a group ends
// only when each of its tasks has finished.
QCoro::Task<> SyncEngine::runBatchedDownloads(std::vector<std::function<QCoro::Task<QString>()>> tasks,
                                              std::function<bool()> mayGoOn)
{
    const auto alive = _alive;
    for (std::size_t begin = 0; begin < tasks.size(); begin += kBatchSize) {
        if (begin > 0 && mayGoOn && !mayGoOn())
            co_return;
        const std::size_t end = std::min(tasks.size(), begin + kBatchSize);
        std::vector<QCoro::Task<QString>> group;
        for (std::size_t i = begin; i < end; ++i)
            group.push_back(tasks[i]()); // tasks start at once; awaited below as a group
        for (auto &task : group)
            co_await task;
        if (!*alive)
            co_return;
    }
}

// Unlike the other overload, a group is handed to the trail and this call moves on once its bodies
// are in, not its whole downloads.
QCoro::Task<> SyncEngine::runBatchedDownloads(std::vector<std::function<DownloadTrail::Started()>> tasks,
                                              DownloadTrail &trail, std::function<bool()> mayGoOn)
{
    const auto alive = _alive;
    for (std::size_t begin = 0; begin < tasks.size(); begin += kBatchSize) {
        if (begin > 0 && mayGoOn && !mayGoOn())
            co_return;
        const std::size_t end = std::min(tasks.size(), begin + kBatchSize);
        std::vector<DownloadTrail::Started> group;
        for (std::size_t i = begin; i < end; ++i)
            group.push_back(tasks[i]()); // the group's requests start at once
        // The list's next group is asked for while this one's transfers run.
        co_await trail.admitAhead(std::move(group));
        if (!*alive)
            co_return;
    }
    // The caller's next list may queue while this one's last transfers run; it returns once
    // the bodies of the list before this one are in.
    co_await trail.endLap();
}

// ---------------------------------------------------------------------------------------------
// Failure list

void SyncEngine::forgetFailuresOfOtherShop()
{
    const QString shop = currentShopId();
    if (shop != _failuresShop) {
        _failures.clear();
        _failuresShop = shop;
    }
}

void SyncEngine::recordDownloadFailure(const QString &label, const QString &path, const QString &url)
{
    forgetFailuresOfOtherShop();
    // Label, path and url together form the key. The same failure recorded twice stays one entry,
    // with a linear search per record.
    const QString record = label + path + QStringLiteral("|url:") + url;
    if (_failures.contains(record))
        return;
    _failures.append(record);
    AppLogger::warn(kTagDownload, QStringLiteral("record failure category=%1 local_path=%2 url=%3 total_failed=%4")
                                      .arg(label, path, url)
                                      .arg(_failures.size()));
}

void SyncEngine::saveError()
{
    // The returned task is dropped unawaited; it runs on, guarded by its own _alive copy.
    saveErrorNow(); // runs on as its own task
}

QCoro::Task<> SyncEngine::saveErrorNow()
{
    const auto alive = _alive;
    forgetFailuresOfOtherShop();
    if (_failures.isEmpty())
        co_return;
    QElapsedTimer elapsed;
    elapsed.start();
    // A snapshot: failures recorded while the folder is resolved or the file written are not in
    // this write.
    const QStringList records = _failures;
    const QString path = co_await resolveShopDataDirectory() + QStringLiteral("/errorimgs.txt");
    if (!*alive)
        co_return;
    Json list = Json::array();
    for (const QString &record : records)
        list.push_back(toStd(record));
    // A failed write returns silently here; the list stays in memory for a later save.
    const FileResult written = co_await AtomicFileWriter::writeString(path, dumpJson(list));
    if (!*alive || !written.ok)
        co_return;
    AppLogger::info(QStringLiteral("sync"), QStringLiteral("saved errorimgs count=%1 path=%2 elapsed_ms=%3")
                                                .arg(records.size())
                                                .arg(path)
                                                .arg(elapsed.elapsed()));
}

// ---------------------------------------------------------------------------------------------
// Stage lines and payload descriptions

QElapsedTimer SyncEngine::stageStart(const QString &name, std::optional<qint64> total)
{
    // The returned stopwatch is what stageEnd takes to log the elapsed time for the same name.
    QString line = name + QStringLiteral(" start");
    if (total)
        line += QStringLiteral(" total=%1").arg(*total);
    AppLogger::info(QStringLiteral("stage"), line);
    QElapsedTimer stopwatch;
    stopwatch.start();
    return stopwatch;
}

void SyncEngine::stageEnd(const QString &name, const QElapsedTimer &stopwatch, const QString &extra)
{
    QString line = QStringLiteral("%1 end elapsed_ms=%2").arg(name).arg(stopwatch.elapsed());
    if (!extra.isEmpty())
        line += ' ' + extra;
    AppLogger::info(QStringLiteral("stage"), line);
}

// A plain list counts its entries, and an object counts its "works" array. Anything else has no
// length and the stage line omits total.
std::optional<qint64> SyncEngine::safeListLength(const Json &payload)
{
    if (payload.is_array())
        return qint64(payload.size());
    if (payload.is_object() && payload.contains("works") && payload["works"].is_array())
        return qint64(payload["works"].size());
    return std::nullopt;
}

QString SyncEngine::pendingBusPayloadHint(const Json &payload)
{
    if (payload.is_null())
        return QStringLiteral("payload=null");
    if (payload.is_array())
        return QStringLiteral("payload=list len=%1").arg(payload.size());
    if (payload.is_object()) {
        if (payload.contains("works") && payload["works"].is_array()) {
            // fetchComplete is shown as its JSON text, or "null" when the key is absent.
            const auto complete = payload.find("fetchComplete");
            return QStringLiteral("payload=works len=%1 complete=%2")
                .arg(payload["works"].size())
                .arg(complete == payload.end() ? QStringLiteral("null") : fromStd(complete->dump()));
        }
        return QStringLiteral("payload=map keys=%1").arg(payload.size());
    }
    return QStringLiteral("payload=") + QString::fromLatin1(payload.type_name());
}

// Empty, "nohave", "0", text that is not a number, and anything parsing to 0 (such as "00") all
// give "1000". Other numbers come back renumbered: " 0800 " gives "800".
QString SyncEngine::deskCoverResizeWidth()
{
    const QString stored = SharedHelper::getString(QStringLiteral("imagesize_fm_desk")).trimmed();
    if (stored.isEmpty() || stored == QLatin1String("nohave") || stored == QLatin1String("0"))
        return QStringLiteral("1000");
    bool ok = false;
    const qint64 width = stored.toLongLong(&ok);
    return ok && width != 0 ? QString::number(width) : QStringLiteral("1000");
}

// ---------------------------------------------------------------------------------------------
// Files

QCoro::Task<bool> SyncEngine::isCachedVideoValid(QString file, QString stage)
{
    // A missing file is not worth a warning: it simply needs a download.
    const QFileInfo info(file);
    if (!info.exists())
        co_return false;
    if (!info.isFile()) {
        AppLogger::warn(kTagStorage, QStringLiteral("stage=%1 video_length_failed path=%2 error=not a file").arg(stage, file));
        co_return false;
    }
    const qint64 length = info.size();
    // kMinCachedVideoBytes is 102400. A 50000-byte file is deleted and reported invalid, so the
    // caller downloads it again.
    if (length >= SyncEngine::kMinCachedVideoBytes)
        co_return true;
    AppLogger::warn(kTagStorage, QStringLiteral("stage=%1 video_too_small path=%2 size=%3 min=%4 -> redownload")
                                     .arg(stage, file)
                                     .arg(length)
                                     .arg(SyncEngine::kMinCachedVideoBytes));
    co_await safeDeleteFile(file, stage + QStringLiteral("_delete_corrupt_video"));
    co_return false;
}

QCoro::Task<bool> SyncEngine::safeDeleteFile(QString file, QString stage)
{
    // std::filesystem::remove sets no error for a missing file, so that counts as deleted.
    // Failures wait 120, 240 and 360 ms between the four attempts.
    for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(file.toStdString()), ec);
        if (!ec)
            co_return true;
        AppLogger::warn(kTagStorage, QStringLiteral("stage=%1 delete_file_failed attempt=%2/%3 path=%4 error_code=%5 file_in_use=false error=%6")
                                      .arg(stage)
                                      .arg(attempt)
                                      .arg(kDeleteAttempts)
                                      .arg(file)
                                      .arg(ec.value() ? ec.value() : -1)
                                      .arg(QString::fromStdString(ec.message())));
        if (attempt < kDeleteAttempts)
            co_await QCoro::sleepFor(std::chrono::milliseconds(attempt * 120));
    }
    co_return false;
}

// A missing directory counts as deleted. rmdir removes only an empty directory, so any contents
// make every attempt fail.
QCoro::Task<FileResult> SyncEngine::safeDeleteDir(QString dir)
{
    const auto alive = _alive;
    if (!QFileInfo::exists(dir))
        co_return FileResult::success();
    const QByteArray native = QFile::encodeName(dir);
    for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
        const OsResult r = osCall(::rmdir(native.constData()));
        if (r.ok)
            co_return FileResult::success();
        AppLogger::warn(kTagStorage, QStringLiteral("stage=clear_index_video_folder delete_dir_failed attempt=%1/%2 "
                                                    "path=%3 recursive=false error_code=%4 file_in_use=false error=%5")
                                         .arg(attempt)
                                         .arg(kDeleteAttempts)
                                         .arg(dir)
                                         .arg(r.code)
                                         .arg(r.error));
        if (attempt == kDeleteAttempts)
            co_return FileResult::failure(r.error, r.code);
        co_await QCoro::sleepFor(std::chrono::milliseconds(attempt * kDeleteBackoffMs));
        // Checked after each wait, because the engine may have been destroyed while this coroutine
        // slept.
        if (!*alive)
            co_return FileResult::failure(QStringLiteral("engine gone"), -1);
    }
    co_return FileResult::success();
}

// Logs only when the stopwatch has passed the threshold; extra is appended when given.
void SyncEngine::warnIfSlowSyncIo(const QElapsedTimer &stopwatch, const QString &extra)
{
    const qint64 ms = stopwatch.elapsed();
    if (ms <= kSlowIoMs)
        return;
    QString line = QStringLiteral("sync_io_slow stage=clear_index_video_list_async elapsed_ms=%1 threshold_ms=%2")
                       .arg(ms)
                       .arg(kSlowIoMs);
    if (!extra.isEmpty())
        line += ' ' + extra;
    AppLogger::warn(QStringLiteral("io"), line);
}
