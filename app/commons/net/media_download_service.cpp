#include "commons/net/media_download_service.h"

#include "commons/precise_sleep.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/storage/safe_path.h"
#include "commons/storage/shared_helper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QFileInfo>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const QString kTag = QStringLiteral("download");
const QString kSuccess = QStringLiteral("success");
const QString kFailed = QStringLiteral("failed");

constexpr int kImageAttempts = 3;
constexpr int kVideoAttempts = 5;

fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Only web addresses are fetched: http or https with a host and a path.
bool isFetchableAddress(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    const QString path = address.path();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !address.host().isEmpty() && !path.isEmpty() && path != QLatin1String("/");
}

} // namespace

MediaDownloadService &MediaDownloadService::instance()
{
    // Lives until the process ends: its network clients must not outlive the application object
    // in a static destructor.
    static auto *service = new MediaDownloadService();
    return *service;
}

MediaDownloadService::MediaDownloadService()
{
    _dioImage = Client{15000, 120000};
    _dioVideo = Client{30000, 1200000};
}

QCoro::Task<QString> MediaDownloadService::downloadImageWithProgress(QString url, QString targetPath,
                                                                     ProgressCallback onProgress)
{
    co_return co_await _downloadFile(url, targetPath, _dioImage, kImageAttempts, true, std::move(onProgress));
}

QCoro::Task<QString> MediaDownloadService::downloadVideoWithProgress(QString url, QString targetPath,
                                                                     ProgressCallback onProgress)
{
    co_return co_await _downloadFile(url, targetPath, _dioVideo, kVideoAttempts, false, std::move(onProgress));
}

bool MediaDownloadService::isDownloading(const QString &targetPath) const
{
    if (_inFlightByTarget.count(targetPath))
        return true;
    const QString wanted = QDir::cleanPath(targetPath);
    for (const auto &entry : _inFlightByTarget) {
        if (QDir::cleanPath(entry.first) == wanted)
            return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> MediaDownloadService::_shopFolderHolding(QString target)
{
    // Resolving the shop folder reads the user's folder settings and makes the folders: a sync
    // asks for thousands of targets in one folder, so the folder found last is asked first, while
    // the signed-in shop is the one it was found for. By text only: asking the disk here would
    // hold this thread whenever the disk is busy, and a first sync asks about thousands of
    // folders not made yet.
    const QString shop = SharedHelper::getString(QStringLiteral("keynumber"));
    if (_shopFolder && _shopFolder->shop == shop && SafePath::isLexicallyInside(_shopFolder->folder, target))
        co_return _shopFolder->folder;
    const QString shopFolder = co_await resolveShopDataDirectory();
    _shopFolder = ResolvedShopFolder{shop, shopFolder};
    if (!SafePath::isLexicallyInside(shopFolder, target))
        co_return std::nullopt;
    co_return shopFolder;
}

void MediaDownloadService::_logRefused(qint64 requestId, const QString &target) const
{
    AppLogger::warn(kTag, QStringLiteral("service refused request_id=%1 reason=outside_shop_folder target=%2")
                              .arg(QString::number(requestId), target));
}

QCoro::Task<QString> MediaDownloadService::_downloadFile(QString url, QString target, const Client &client,
                                                         int attempts, bool normalize, ProgressCallback onProgress)
{
    const qint64 requestId = ++_requestCounter;

    // Only web addresses are fetched; anything else fails at once, without a request or a retry.
    if (!isFetchableAddress(url)) {
        AppLogger::warn(kTag, QStringLiteral("service refused request_id=%1 reason=unsupported_address url=%2 target=%3")
                                  .arg(QString::number(requestId), url, target));
        co_return kFailed;
    }

    // Targets are built from names the server sent; one that leads out of the shop folder is
    // never fetched nor touched.
    const std::optional<QString> shopFolder = co_await _shopFolderHolding(target);
    if (!shopFolder) {
        _logRefused(requestId, target);
        co_return kFailed;
    }

    const auto running = _inFlightByTarget.find(target);
    if (running != _inFlightByTarget.end()) {
        AppLogger::info(kTag, QStringLiteral("service dedup_hit request_id=%1 target=%2").arg(QString::number(requestId), target));
        const std::shared_ptr<Pending> pending = running->second;
        co_return co_await pending->wait();
    }

    const auto pending = Pending::create();
    _inFlightByTarget[target] = pending;
    const QString result = co_await _downloadFileInner(url, target, *shopFolder, client, attempts, normalize,
                                                       std::move(onProgress), requestId);
    const auto entry = _inFlightByTarget.find(target);
    if (entry != _inFlightByTarget.end() && entry->second == pending)
        _inFlightByTarget.erase(entry);
    pending->complete(result);
    co_return result;
}

QCoro::Task<QString> MediaDownloadService::_downloadFileInner(QString url, QString target, QString shopFolder,
                                                              const Client &client, int attempts, bool normalize,
                                                              ProgressCallback onProgress, qint64 requestId)
{
    // The target's folder is checked and made with the partial file, off the UI thread.
    const QString partial = target + QStringLiteral(".part");

    for (int attempt = 1; attempt <= attempts; ++attempt) {
        QElapsedTimer stopwatch;
        stopwatch.start();
        const AttemptOutcome tried = co_await _attempt(url, target, partial, shopFolder, client, normalize, onProgress,
                                                       requestId, attempt, attempts);
        const Outcome &outcome = tried.outcome;
        // Nothing was made, removed or fetched there.
        if (tried.outsideShopFolder) {
            _logRefused(requestId, target);
            co_return kFailed;
        }
        if (tried.folderFailed) {
            AppLogger::warn(kTag, QStringLiteral("service error request_id=%1 stage=create_target_dir target=%2 error_code=%3 file_in_use=false error=%4")
                                      .arg(QString::number(requestId), target, QString::number(outcome.errorCode), outcome.error));
            co_return kFailed;
        }
        if (outcome.ok) {
            AppLogger::info(kTag, QStringLiteral("service success request_id=%1 attempt=%2 elapsed_ms=%3 target=%4")
                                      .arg(QString::number(requestId), QString::number(attempt), QString::number(stopwatch.elapsed()), target));
            co_return kSuccess;
        }
        AppLogger::warn(kTag, QStringLiteral("service failed request_id=%1 attempt=%2 elapsed_ms=%3 target=%4 error_code=%5 file_in_use=false error=%6")
                                  .arg(QString::number(requestId), QString::number(attempt), QString::number(stopwatch.elapsed()), target, QString::number(outcome.errorCode), outcome.error));
        if (attempt == attempts || tried.withdrawn) {
            const Outcome cleanup = co_await _deleteIfExists(partial, QStringLiteral("tmp_cleanup_after_failed"), requestId, 2);
            if (!cleanup.ok) {
                AppLogger::warn(kTag, QStringLiteral("service error request_id=%1 stage=tmp_cleanup_after_failed target=%2 error_code=%3 file_in_use=false error=%4")
                                          .arg(QString::number(requestId), target, QString::number(cleanup.errorCode), cleanup.error));
            }
            co_return kFailed;
        }
        co_await preciseSleep(attempt * 300);
    }
    co_return kFailed;
}

QCoro::Task<MediaDownloadService::AttemptOutcome> MediaDownloadService::_attempt(
    QString url, QString target, QString partial, QString shopFolder, const Client &client, bool normalize,
    const ProgressCallback &onProgress, qint64 requestId, int attempt, int attempts)
{
    AppLogger::info(kTag, QStringLiteral("service start request_id=%1 dedup_hit=false attempt=%2/%3 url=%4 target=%5")
                              .arg(QString::number(requestId), QString::number(attempt), QString::number(attempts), url, target));

    // The partial file is made while the request waits for a slot (its place in the queue is
    // taken at once), so a file system slow to create files seldom holds a slot; the slot is
    // held while bytes flow, and replacing the target and the colour step run outside the gate.
    // The bytes themselves move on a transfer thread, which passes the slot on when they are in.
    // A caller that gave the download up while it waited (its sync ended at a sign-out) gets it
    // failed without a request once its turn comes.
    const MediaTransferWorker::Request request{url, partial, client.connectTimeoutMs, client.receiveTimeoutMs, shopFolder};
    // Named, not a temporary of the co_await expression: the compiler mishandles those.
    MediaTransferWorker::Admission admission{&_gate, requestId, target, [&onProgress] { return onProgress.stillWanted(); }};
    const MediaTransferWorker::Result transfer = co_await _worker.transfer(request, &onProgress, std::move(admission));
    switch (transfer.failedAt) {
    case MediaTransferWorker::Stage::withdrawn:
        co_return AttemptOutcome{transfer.outcome, false, true};
    case MediaTransferWorker::Stage::outsideFolder:
        co_return AttemptOutcome{transfer.outcome, false, false, true};
    case MediaTransferWorker::Stage::removePartial: {
        // Rare: tried again here, with its own retries and log lines; the attempt counts as failed.
        const Outcome cleanup = co_await _deleteIfExists(partial, QStringLiteral("tmp_cleanup_before_download"), requestId, 2);
        co_return AttemptOutcome{cleanup.ok ? transfer.outcome : cleanup};
    }
    case MediaTransferWorker::Stage::transfer:
    case MediaTransferWorker::Stage::createFolder:
        break;
    }
    if (!transfer.outcome.ok)
        co_return AttemptOutcome{transfer.outcome, transfer.failedAt == MediaTransferWorker::Stage::createFolder};
    // The slot is free again: a caller waiting for this may queue its next transfer while the
    // steps below finish this file.
    onProgress.bodyReceived();

    // The image is normalised while still under its partial name, so a crash can never leave an
    // image outside sRGB under its final name: a leftover partial file is removed and fetched
    // again by the next sync.
    if (normalize) {
        QElapsedTimer stopwatch;
        stopwatch.start();
        const bool ok = co_await ImageSrgbNormalizer::normalizeDownload(partial, target);
        AppLogger::info(kTag, QStringLiteral("service srgb_normalize request_id=%1 ok=%2 elapsed_ms=%3 target=%4")
                                  .arg(QString::number(requestId), logFlag(ok), QString::number(stopwatch.elapsed()), target));
    }

    const Outcome replaced = co_await _replaceFileWithTmp(requestId, partial, target);
    co_return AttemptOutcome{replaced};
}

QCoro::Task<MediaDownloadService::Outcome> MediaDownloadService::_replaceFileWithTmp(qint64 requestId, QString partial,
                                                                                     QString target)
{
    // Flushed, then renamed in one step (never a moment without a file; a failed rename leaves
    // the previous file in place), off the UI thread; only a failed rename is retried here.
    const MediaTransferWorker::Publish published = co_await _worker.publish(partial, target);
    if (!published.flushed || published.outcome.ok)
        co_return published.outcome;
    co_return co_await _renameWithRetry(requestId, partial, target, published.outcome);
}

QCoro::Task<MediaDownloadService::Outcome> MediaDownloadService::_deleteIfExists(QString file, QString stage,
                                                                                 qint64 requestId, int retries)
{
    const fs::path path = nativePath(file);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        co_return Outcome::success();
    for (int attempt = 1; attempt <= retries; ++attempt) {
        ec.clear();
        fs::remove(path, ec);
        if (!ec)
            co_return Outcome::success();
        const QString error = QString::fromStdString(ec.message());
        AppLogger::warn(kTag, QStringLiteral("stage=%1 delete_failed request_id=%2 attempt=%3/%4 path=%5 error_code=%6 file_in_use=false error=%7")
                                  .arg(stage, QString::number(requestId), QString::number(attempt), QString::number(retries), file, QString::number(ec.value()), error));
        if (attempt == retries)
            co_return Outcome::failure(error, ec.value());
        co_await preciseSleep(attempt * 120);
    }
    co_return Outcome::success();
}

QCoro::Task<MediaDownloadService::Outcome> MediaDownloadService::_renameWithRetry(qint64 requestId, QString source,
                                                                                  QString destination,
                                                                                  std::optional<Outcome> firstTry)
{
    constexpr int kTries = 4;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        Outcome tried;
        if (attempt == 1 && firstTry) {
            tried = *firstTry;
        } else {
            std::error_code ec;
            fs::rename(nativePath(source), nativePath(destination), ec);
            tried = ec ? Outcome::failure(QString::fromStdString(ec.message()), ec.value()) : Outcome::success();
        }
        if (tried.ok)
            co_return tried;
        AppLogger::warn(kTag, QStringLiteral("stage=tmp_rename_to_target rename_failed request_id=%1 attempt=%2/%3 src=%4 dst=%5 error_code=%6 file_in_use=false error=%7")
                                  .arg(QString::number(requestId), QString::number(attempt), QString::number(kTries), source, destination, QString::number(tried.errorCode), tried.error));
        if (attempt == kTries)
            co_return tried;
        co_await preciseSleep(attempt * 120);
    }
    co_return Outcome::success();
}
