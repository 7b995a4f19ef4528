#pragma once

#include "commons/storage/data_files.h"
#include "commons/json_util.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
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

// The machinery that every kind of the content sync shares: the upload-allowed flag, the kinds
// and their coalescing, the two download operations with their "downloadProgress" events, the
// failure list and "errorimgs.txt", stage log lines, the cached-video check and the safe deletes.
// Lives on the UI thread, owned by the root app state, which forwards the catalogue events here.
class SyncEngine final : public QObject
{
    Q_OBJECT
public:
    using ProgressFn = std::function<void(qint64 received, qint64 total)>;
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
    // "logout": every pending payload is dropped and the failure list emptied, since the next
    // sign-in may be another shop's. Running stages stop at their next item once the root state
    // has cleared its flag.
    void logout();

    // ---- used by the kinds ----
    std::shared_ptr<bool> aliveFlag() const { return _alive; }
    // True while a kind whose stages hold back the failure file is busy.
    bool errorFileHeldBack() const;

    // "<shop folder>/imagedatas/<folder>/<name>" once folder and name have passed the shared
    // path check; nullopt (logged) otherwise.
    static std::optional<QString> mediaTarget(const QString &shopDir, const QString &folder, const QString &name);

    QCoro::Task<QString> downLoadImage2(QString url, QString name, QString folder, QString label);
    QCoro::Task<QString> downLoadVideo2(QString url, QString name, QString folder, QString label);
    // A catalogue image size: name itself when "imagedatas/<folder>/<name>" is already there
    // (whatever its size), else the result of downloading url to it: name, or "failed".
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
    QCoro::Task<> runBatchedDownloads(std::vector<std::function<QCoro::Task<QString>()>> tasks);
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

    QCoro::Task<QString> downloadOne(QString url, QString name, QString folder, QString label, bool video);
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
