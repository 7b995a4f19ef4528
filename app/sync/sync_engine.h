#pragma once

#include "commons/storage/data_files.h"
#include "commons/async_completer.h"
#include "commons/net/download_progress.h"
#include "sync/download_trail.h"
#include "commons/json_util.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SyncKind;
class HomeImageSync;
class IndexVideoSync;
class CatelogoSync;
class EntrySectionSync;
class WorksSync;
class PriceListSync;
class FilmSync;
class MediaIndex;

// The machinery that every kind of the content sync shares: the upload-allowed flag, the kinds
// and their coalescing, the two download operations with their "downloadProgress" events, the
// failure list and "errorimgs.txt", stage log lines, the cached-video check and the safe deletes.
// Lives on the UI thread, owned by the root app state, which forwards the catalogue events here.
class SyncEngine final : public QObject
{
    Q_OBJECT
public:
    using ProgressFn = DownloadProgress;
    // Downloads url to the target path; "success" or "failed".
    using DownloadFn = std::function<QCoro::Task<QString>(QString url, QString target, ProgressFn)>;
    struct Downloaders
    {
        DownloadFn image;
        DownloadFn video;
    };

    // A video on disk shorter than this is taken for a broken download.
    static constexpr qint64 kMinCachedVideoBytes = 102400;

    // allowUpload reads the root state's upload-allowed flag, which every stage tests before each
    // item.
    SyncEngine(Downloaders downloaders, std::function<bool()> allowUpload, QObject *parent = nullptr);
    ~SyncEngine() override;

    // ---- driving the sync (the root state's bus handlers) ----
    // Hands a catalogue payload, or a follow-up stage event, to the kind that the event names;
    // false for an unknown event.
    bool receive(const QString &event, const Json &payload);
    bool allowUpload() const { return _allowUpload(); }
    // "logout": every running chain is ended (marks cleared, chains replaced, so every stage
    // stops at its next item even when the next sign-in sets the flag again), every pending
    // payload is dropped and the failure list emptied, since the next sign-in may be another
    // shop's. A download already under way finishes into the folder it was started for.
    void logout();

    // ---- used by the kinds ----
    std::shared_ptr<bool> aliveFlag() const { return _alive; }
    // True while a kind whose stages hold back the failure file is busy.
    bool errorFileHeldBack() const;

    // The index that a catalogue chain read of the shop folder's media when it began; answers
    // mediaExists for that folder from then on, and learns each file downloaded into it.
    void useMediaIndex(std::shared_ptr<MediaIndex> index);
    // MediaNaming::mediaExists, answered from the index when there is one for shopDir.
    bool mediaExists(const QString &shopDir, const QString &folder, const QString &name) const;

    // "<shop folder>/imagedatas/<folder>/<name>" once folder and name have passed the shared
    // path check; nullopt (logged) otherwise.
    static std::optional<QString> mediaTarget(const QString &shopDir, const QString &folder, const QString &name);

    // The shop folder a stage works in, resolved when it starts and passed to every download of
    // the stage, so a sign-in to another shop meanwhile never redirects them. The first time a
    // folder is synced in this process, what a killed run left there (".part" downloads and
    // ".srgb_*" conversions) is removed first, off the UI thread.
    QCoro::Task<QString> syncShopFolder();
    // Lets the event loop run once when it last ran a few milliseconds ago; stages call it for
    // every work or entry, so that a stage over a folder that needs nothing never holds the UI
    // thread for long.
    static QCoro::Task<> giveTurn();

    // Download one file to "<shopDir>/imagedatas/<folder>/<name>": that path, or "failed".
    QCoro::Task<QString> downLoadImage2(QString shopDir, QString url, QString name, QString folder, QString label);
    QCoro::Task<QString> downLoadVideo2(QString shopDir, QString url, QString name, QString folder, QString label);
    // downLoadImage2 for a stage that runs on while the file is finished: the download's result
    // and the signal that its body is in.
    DownloadTrail::Started startImage(QString shopDir, QString url, QString name, QString folder, QString label);
    // A catalogue image size: name itself when "imagedatas/<folder>/<name>" is already there
    // and not empty, else the result of downloading url to it: name, or "failed".
    QCoro::Task<QString> downloadImageIfMissing(QString shopDir, QString url, QString name, QString folder, QString label);

    void recordDownloadFailure(const QString &label, const QString &path, const QString &url);
    const QStringList &failures() const { return _failures; }
    // Started without waiting by the closing stages.
    void saveError();
    QCoro::Task<> saveErrorNow();

    QElapsedTimer stageStart(const QString &name, std::optional<qint64> total);
    void stageEnd(const QString &name, const QElapsedTimer &stopwatch, const QString &extra);
    static std::optional<qint64> safeListLength(const Json &payload);
    static QString pendingBusPayloadHint(const Json &payload);
    bool shouldEmitProgress(const QString &path, int progress);
    QCoro::Task<bool> isCachedVideoValid(QString file, QString stage);
    static QString deskCoverResizeWidth();
    // Groups of four; no further group starts once mayGoOn (when given) says no.
    QCoro::Task<> runBatchedDownloads(std::vector<std::function<QCoro::Task<QString>()>> tasks,
                                      std::function<bool()> mayGoOn = {});
    // The same groups of four, where a group counts as done once all its bodies are in: the rest
    // of its downloads finishes on the stage's trail while the next group's requests run. One
    // call is one lap of the trail: it returns once the previous call's bodies are in.
    QCoro::Task<> runBatchedDownloads(std::vector<std::function<DownloadTrail::Started()>> tasks, DownloadTrail &trail,
                                      std::function<bool()> mayGoOn = {});
    // The root state's delete with retries; false when the last attempt failed.
    static QCoro::Task<bool> safeDeleteFile(QString file, QString stage);
    QCoro::Task<FileResult> safeDeleteDir(QString dir);
    static void warnIfSlowSyncIo(const QElapsedTimer &stopwatch, const QString &extra);

    HomeImageSync &homeImages() { return *_homeImages; }
    IndexVideoSync &indexVideo() { return *_indexVideo; }
    CatelogoSync &catelogo() { return *_catelogo; }
    EntrySectionSync &aboutUs() { return *_aboutUs; }
    EntrySectionSync &xinpin() { return *_xinpin; }
    WorksSync &works() { return *_works; }
    PriceListSync &priceList() { return *_priceList; }
    FilmSync &films() { return *_films; }

private:
    struct ProgressEmitState
    {
        int lastProgress = 0;
        QElapsedTimer lastEmit;
    };

    QCoro::Task<QString> downloadOne(QString shopDir, QString url, QString name, QString folder, QString label,
                                     bool video);
    // bodyIn (when given) is completed once the body is in, or when the download ends without.
    QCoro::Task<QString> downloadTo(std::optional<QString> checkedTarget, QString shopDir, QString url, QString name,
                                    QString folder, QString label, bool video,
                                    std::shared_ptr<AsyncCompleter<bool>> bodyIn = {});
    QCoro::Task<> sweepLeftovers(QString shopDir);
    void emitProgress(const QString &path, const QString &folder, const QString &name, const QString &url,
                      qint64 received, qint64 total, int progress, const QString &status);
    void forgetFailuresOfOtherShop();

    Downloaders _downloaders;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::function<bool()> _allowUpload;
    QStringList _failures;
    QString _failuresShop; // the enterprise ID whose failures the list holds
    QHash<QString, ProgressEmitState> _progressThrottle;
    quint64 _downloadSeq = 0;
    // Whether the session the downloads were started in still stands: read by the transfer
    // threads when a slot comes free, so a sign-out (or the engine's end) withdraws the downloads
    // still waiting, and by a download that ends failed, so one started before a sign-out reports
    // no failure into the next shop's list. A new flag for each session.
    std::shared_ptr<std::atomic<bool>> _sessionLive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<MediaIndex> _mediaIndex;
    // Shop folders swept of a killed run's leftovers, each with the sweep's completion.
    QHash<QString, std::shared_ptr<AsyncCompleter<bool>>> _swept;

    std::vector<SyncKind *> _kinds;
    std::unique_ptr<HomeImageSync> _homeImages;
    std::unique_ptr<IndexVideoSync> _indexVideo;
    std::unique_ptr<CatelogoSync> _catelogo;
    std::unique_ptr<EntrySectionSync> _aboutUs;
    std::unique_ptr<EntrySectionSync> _xinpin;
    std::unique_ptr<WorksSync> _works;
    std::unique_ptr<PriceListSync> _priceList;
    std::unique_ptr<FilmSync> _films;
};
