#pragma once

#include "commons/storage/atomic_file_writer.h"
#include "commons/async_completer.h"
#include "commons/net/concurrency_gate.h"
#include "commons/net/download_progress.h"
#include "commons/net/media_transfer_worker.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>



// Downloads catalogue media (images and videos) from the addresses the server names to files in
// the shop folder. At most four transfers run at once across both kinds, in arrival order; two
// requests for one target share one download; every attempt writes "<target>.part" and replaces
// the target only when the body is complete, so an existing target survives a failed download.
// Images are normalised to sRGB after a successful download.
class MediaDownloadService final
{
public:
    // The receive progress of the running attempt: bytes so far and the announced length
    // (-1 when the response announces none); and, when asked for, the moment the body of the
    // attempt that succeeds is complete on disk. Called on the UI thread.
    using ProgressCallback = DownloadProgress;

    static MediaDownloadService &instance();

    // "success" or "failed". Three attempts, then sRGB normalisation of the new file.
    QCoro::Task<QString> downloadImageWithProgress(QString url, QString targetPath, ProgressCallback onProgress = {});
    // "success" or "failed". Five attempts, no normalisation.
    QCoro::Task<QString> downloadVideoWithProgress(QString url, QString targetPath, ProgressCallback onProgress = {});

    const ConcurrencyGate &gate() const { return _gate; }
    // Whether a download to this target is running now (its "<target>.part" is being written).
    bool isDownloading(const QString &targetPath) const;

    MediaDownloadService(const MediaDownloadService &) = delete;
    MediaDownloadService &operator=(const MediaDownloadService &) = delete;

private:
    struct Client
    {
        int connectTimeoutMs = 0;
        int receiveTimeoutMs = 0;
    };
    // An attempt's step either succeeds or names its error; errorCode is the operating system's
    // error number of a file-system error, else -1.
    using Outcome = FileResult;
    using Pending = AsyncCompleter<QString>;
    // An attempt's outcome, and whether it failed because the target's folder leads out of the
    // shop folder, because that folder could not be made, or because its caller gave it up
    // before a slot was free (each ends the request without further attempts).
    struct AttemptOutcome
    {
        Outcome outcome;
        bool folderFailed = false;
        bool withdrawn = false;
        bool outsideShopFolder = false;
    };

    MediaDownloadService();

    QCoro::Task<QString> _downloadFile(QString url, QString target, const Client &client, int attempts, bool normalize,
                                       ProgressCallback onProgress);
    QCoro::Task<QString> _downloadFileInner(QString url, QString target, QString shopFolder, const Client &client,
                                            int attempts, bool normalize, ProgressCallback onProgress,
                                            qint64 requestId);
    QCoro::Task<AttemptOutcome> _attempt(QString url, QString target, QString partial, QString shopFolder,
                                         const Client &client, bool normalize, const ProgressCallback &onProgress,
                                         qint64 requestId, int attempt, int attempts);
    QCoro::Task<Outcome> _replaceFileWithTmp(qint64 requestId, QString partial, QString target);
    QCoro::Task<Outcome> _deleteIfExists(QString file, QString stage, qint64 requestId, int retries = 2);
    // firstTry: the outcome of a first rename already tried elsewhere (it counts as try 1).
    QCoro::Task<Outcome> _renameWithRetry(qint64 requestId, QString source, QString destination,
                                          std::optional<Outcome> firstTry = std::nullopt);
    // The signed-in shop's folder when target lies inside it by text; whether it stays inside once
    // links are followed is checked where the download makes its file, off this thread.
    QCoro::Task<std::optional<QString>> _shopFolderHolding(QString target);
    void _logRefused(qint64 requestId, const QString &target) const;

    struct ResolvedShopFolder
    {
        QString shop; // the enterprise ID it was resolved for
        QString folder;
    };
    std::optional<ResolvedShopFolder> _shopFolder;
    qint64 _requestCounter = 0;
    std::map<QString, std::shared_ptr<Pending>> _inFlightByTarget;
    ConcurrencyGate _gate{4};
    MediaTransferWorker _worker;
    Client _dioImage;
    Client _dioVideo;
};
