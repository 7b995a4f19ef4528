/*
 * Each hook forwards its url, target path and progress callback to the matching call of the shared
 * MediaDownloadService instance and returns that call's task unchanged.
 */
#include "support/real_sync_downloads.h"

#include "commons/net/media_download_service.h"

SyncEngine::Downloaders realSyncDownloads()
{
    SyncEngine::Downloaders downloads;
    downloads.image = [](QString url, QString target, SyncEngine::ProgressFn progress) {
        return MediaDownloadService::instance().downloadImageWithProgress(url, target, progress);
    };
    downloads.video = [](QString url, QString target, SyncEngine::ProgressFn progress) {
        return MediaDownloadService::instance().downloadVideoWithProgress(url, target, progress);
    };
    return downloads;
}
