/*
 * Handles the "uploadIndexVideo" payload. An empty index_video url clears the published location
 * and deletes the files in the index-video folder; otherwise a valid cached copy is reused or the
 * video is downloaded, and only then published. Publishing (markLocal) and clearing keep three
 * things in step: the "index_video_url" preference, the local-video flag in commonDatas and its
 * index video url. probeLocalVideo restores them from the preference, and isValidLocalVideo is the
 * size check the home menu applies before publishing a path. Each step after an await checks the
 * engine's alive flag and the generation captured at the start.
 */
#include "sync/index_video_sync.h"

#include "commons/storage/posix_io.h"
#include "commons/storage/shared_helper.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"
#include "provider/common_datas.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString &kFolder = MediaNaming::kIndexVideoFolder;
const QString kLabel = QStringLiteral("首页视频:");
const QString kStage = QStringLiteral("首页视频");
const QString kPrefKey = QStringLiteral("index_video_url");
} // namespace

IndexVideoSync::IndexVideoSync(SyncEngine &engine)
    : SyncKind(engine, QStringLiteral("uploadIndexVideo"))
{
}

QCoro::Task<> IndexVideoSync::_downLoadIndexVideo(Json payload)
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;
    // A non-object payload counts as an empty url, so it clears the video.
    const QString url = payload.is_object() ? jsonString(payload, "index_video") : QString();
    const QString givenName = payload.is_object() ? jsonString(payload, "index_video_name") : QString();

    // A chain that is no longer live stops before it touches any files.
    if (!live(gen)) {
        _stopUploadIndexVideo(gen);
        co_return;
    }
    if (url.isEmpty()) {
        co_await clearIndexVideo(shopDir);
    } else {
        // Named before the await: a conditional expression inside co_await is miscompiled by GCC 12.
        const QString name = givenName.isEmpty() ? MediaNaming::indexVideoName(url) : givenName;
        co_await fetchIndexVideo(shopDir, url, name, gen);
    }
    if (!*alive)
        co_return;
    finish(gen);
}

void IndexVideoSync::finish(quint64 gen)
{
    // flushInline runs only when endStage reports that this chain is current.
    if (endStage(gen))
        flushInline();
}

bool IndexVideoSync::isValidLocalVideo(const QString &path)
{
    const QFileInfo info(path);
    // Short or zero-byte files do not count.
    return info.isFile() && info.size() >= SyncEngine::kMinCachedVideoBytes;
}

void IndexVideoSync::probeLocalVideo(const QString &shopDir)
{
    const QString path = SharedHelper::getString(kPrefKey);
    // This check needs only the folder and the file to exist, not the minimum size.
    const bool local = QFileInfo(MediaNaming::mediaRoot(shopDir) + '/' + kFolder).isDir() && !path.isEmpty()
                       && QFileInfo(path).isFile();
    commonDatas &state = commonDatas::instance();
    if (local) {
        state.isCheckIndexLocalVideo();
        state.changeIndexVideoUrl(path);
    } else {
        state.isCheckIndexLocalVideo2();
        SharedHelper::setString(kPrefKey, QString());
    }
}

void IndexVideoSync::markLocal(const QString &path)
{
    commonDatas::instance().isCheckIndexLocalVideo();
    SharedHelper::setString(kPrefKey, path);
    commonDatas::instance().changeIndexVideoUrl(path);
}

QCoro::Task<> IndexVideoSync::clearIndexVideo(QString shopDir)
{
    const auto alive = _engine.aliveFlag();
    // The published state is cleared before deleting, so nothing points at a file that is being
    // removed.
    SharedHelper::setString(kPrefKey, QString());
    commonDatas::instance().isCheckIndexLocalVideo2();
    commonDatas::instance().changeIndexVideoUrl(QString());

    const QString folder = MediaNaming::mediaRoot(shopDir) + '/' + kFolder;
    if (!QFileInfo(folder).isDir())
        co_return;
    QElapsedTimer listing;
    listing.start();
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    SyncEngine::warnIfSlowSyncIo(listing, QStringLiteral("entries=%1").arg(entries.size()));
    for (const QFileInfo &entry : entries) {
        // Only files and symlinks are deleted; subfolders are left before safeDeleteDir runs on
        // the folder.
        if (!entry.isFile() && !entry.isSymLink())
            continue;
        co_await _engine.safeDeleteFile(entry.absoluteFilePath(), QStringLiteral("clear_index_video_folder_file"));
        if (!*alive)
            co_return;
    }
    co_await _engine.safeDeleteDir(folder);
}

QCoro::Task<> IndexVideoSync::fetchIndexVideo(QString shopDir, QString url, QString name, quint64 gen)
{
    const auto alive = _engine.aliveFlag();
    const auto path = SyncEngine::mediaTarget(shopDir, kFolder, name);
    // A refused name skips the cache check and goes straight to the download, which fails it.
    if (path) {
        ensurePrivateDir(QFileInfo(*path).absolutePath());
        const bool cached = co_await _engine.isCachedVideoValid(*path, kStage);
        if (!*alive)
            co_return;
        if (cached) {
            // The cached copy is published only if the generation has not changed.
            if (gen == generation())
                markLocal(*path);
            co_return;
        }
    }
    // A refused name is failed (and recorded) by the download operation without a request.
    const QString result = co_await _engine.downLoadVideo2(shopDir, url, name, kFolder, kLabel);
    // After a sign-out the preference and the shared path belong to the next session.
    if (!*alive || result == QLatin1String("failed") || !path || gen != generation())
        co_return;
    // After a download, only a non-empty file is needed for the path to be published.
    if (QFileInfo(*path).isFile() && QFileInfo(*path).size() > 0)
        markLocal(*path);
}
