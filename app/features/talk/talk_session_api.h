#pragma once

#include "commons/net/dio_client.h"
#include "features/talk/talk_api_result.h"
#include "features/talk/talk_audio_metadata.h"
#include "features/talk/talk_event.h"
#include "features/talk/talk_session.h"
#include "features/talk/talk_session_start_result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The talk subsystem's client of the server module "Talksession": registers a talk, reports its
// duration, uploads its events and audio and closes it. Five actions are form posts through the
// server client (no toast, no sign-out on an ended session); the audio goes as multipart over the
// shared connection, whole or in chunks. Failures come back as results; only sealAudio and
// uploadAudioLiveChunk let a request error (TalkApiRequestError) through to their caller.
class TalkSessionApi final
{
public:
    static constexpr qint64 kChunkBytes = 262144;

    // completed/total: bytes for a whole file, chunks for a chunked upload (chunked true).
    using Progress = std::function<void(qint64 completed, qint64 total, bool chunked)>;

    explicit TalkSessionApi(DioClient dio);

    QCoro::Task<TalkApiResult<TalkSessionStartResult>> start(TalkSession record);
    QCoro::Task<TalkApiResult<void>> uploadEvents(QList<TalkEvent> events, QString shopId, QString id);
    QCoro::Task<TalkApiResult<void>> reportProgress(qint64 durationMs, QString shopId, QString id);
    QCoro::Task<TalkApiResult<void>> finish(TalkSession record, qint64 eventCount);
    QCoro::Task<TalkApiResult<void>> reportClose(TalkSession record, qint64 durationMs);
    // data: the audio's address on the server.
    QCoro::Task<TalkApiResult<QString>> uploadAudio(QString path, TalkAudioMetadata audio, QString shopId, QString id,
                                                    Progress onProgress = {});
    QCoro::Task<TalkApiResult<QString>> sealAudio(qint64 chunksAcked, TalkAudioMetadata audio, QString shopId,
                                                  QString id);
    QCoro::Task<TalkApiResult<void>> uploadAudioLiveChunk(QByteArray bytes, qint64 index, TalkAudioMetadata audio,
                                                          QString shopId, QString id);

    // The duration a closing call reports: the record's, else its end minus its start, else the
    // audio's own.
    static qint64 finishDurationMs(const TalkSession &record);

private:
    // One multipart request of the audio action.
    struct AudioForm
    {
        QString entry; // the server client's entry address
        QString shopId;
        QString id;
        TalkAudioMetadata audio;
        std::optional<QByteArray> bytes; // the file part from memory
        QString filePath;                // or streamed from this file,
        qint64 fileOffset = 0;           // from here
        qint64 fileLength = -1;          // for this many bytes (-1: to its end)
        bool live = false;
        bool seal = false;
        qint64 chunksAcked = 0;
        qint64 chunk = -1; // -1: none
        qint64 chunks = 0;
    };

    QCoro::Task<PostResult> _post(QString action, DioClient::FormFields fields);
    static QCoro::Task<TalkApiResult<QString>> _postAudioForm(AudioForm form, std::function<void(qint64, qint64)> onSent);
    static QCoro::Task<TalkApiResult<QString>> _uploadAudioOnce(AudioForm form, Progress onProgress);
    static QCoro::Task<TalkApiResult<QString>> _uploadAudioChunk(AudioForm form);
    // Up to three tries, waiting 1 s and then 2 s; a sign-in failure ends them at once.
    static QCoro::Task<TalkApiResult<QString>> _withRetries(std::function<QCoro::Task<TalkApiResult<QString>>()> attempt);

    DioClient _dio;
};
