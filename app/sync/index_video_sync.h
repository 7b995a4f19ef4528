#pragma once

#include "sync/sync_kind.h"

// The home index video: "uploadIndexVideo" → "imagedatas/-6_1", the preference index_video_url
// and the index-video fields of commonDatas. The video counts as local only once its file is on
// disk and valid.
class IndexVideoSync final : public SyncKind
{
public:
    explicit IndexVideoSync(SyncEngine &engine);

    bool holdsBackErrorFile() const override { return false; }

    // A file that is there and long enough to be a complete video; nothing is deleted.
    static bool isValidLocalVideo(const QString &path);
    // The start-up check of the root state and the home screen: the stored video counts as local
    // while its folder and file are there; otherwise the stored path is cleared.
    static void probeLocalVideo(const QString &shopDir);

protected:
    QCoro::Task<> runFirstStage(Json payload) override { return _downLoadIndexVideo(std::move(payload)); }

private:
    QCoro::Task<> _downLoadIndexVideo(Json payload);
    QCoro::Task<> clearIndexVideo(QString shopDir);
    QCoro::Task<> fetchIndexVideo(QString shopDir, QString url, QString name, quint64 gen);
    static void markLocal(const QString &path);
    void _stopUploadIndexVideo(quint64 gen) { stop(gen); }
    void finish(quint64 gen);
};
