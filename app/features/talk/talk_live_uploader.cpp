/*
 * Keeps a recording talk's progress and audio on the server. Two timers, one single-shot and one
 * repeating, are started together and both drive progressTick. progressTick asks the getter for
 * the record, reports its elapsed time and passes the updated record to the updater. Flags keep at
 * most one report and one pump in flight at a time. pump uploads the rest of the audio file, from
 * the first unacknowledged byte, as one chunk. seal closes the chunks with a duration taken from
 * the record, its end time or the file size.
 */
#include "features/talk/talk_live_uploader.h"

#include "commons/storage/app_logger.h"
#include "features/talk/talk_api_request_error.h"
#include "features/talk/talk_session_api.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace {

const QString kTag = QStringLiteral("talk");

qint64 elapsedSince(const QDateTime &start) { return start.msecsTo(QDateTime::currentDateTime()); }

QString errorTextOf(const std::exception &e)
{
    // A request error carries its own text; any other exception falls back to what().
    if (const auto *request = dynamic_cast<const TalkApiRequestError *>(&e))
        return request->text();
    return QString::fromUtf8(e.what());
}

} // namespace

TalkLiveUploader::TalkLiveUploader(std::shared_ptr<TalkSessionApi> api, QObject *parent)
    : QObject(parent)
    , _api(std::move(api))
{
    _first.setSingleShot(true);
    _first.setInterval(kFirstReportMs);
    _periodic.setInterval(kReportIntervalMs);
    const auto tick = [this] { progressTick(); }; // not waited for: ticks during a report are skipped
    connect(&_first, &QTimer::timeout, this, tick);
    connect(&_periodic, &QTimer::timeout, this, tick);
}

void TalkLiveUploader::startWithGetter(Getter getter, Updater updater)
{
    stop();
    _getter = std::move(getter);
    _updater = std::move(updater);
    _stopped = false;
    _first.start();
    _periodic.start();
}

void TalkLiveUploader::stop()
{
    _stopped = true;
    _first.stop();
    _periodic.stop();
}

QCoro::Task<> TalkLiveUploader::progressTick()
{
    if (_stopped || _progressInFlight)
        co_return;
    _progressInFlight = true;
    // With no getter set, the tick ends as if there were no record.
    const std::optional<TalkSession> record = _getter ? _getter() : std::nullopt;
    // Only a record the server knows (cloudSynced) whose audio is not sealed yet is reported. The
    // in-flight flag is cleared on every early return; otherwise every later tick would be
    // skipped.
    if (!record || !record->cloudSynced || record->audioSealed) {
        _progressInFlight = false;
        co_return;
    }
    const qint64 elapsed = elapsedSince(record->startedAt);
    // An elapsed time under 1 ms, such as a start time not yet past, is not reported.
    if (elapsed < 1) {
        _progressInFlight = false;
        co_return;
    }
    // The uploader may be destroyed during the await. The flag is therefore reset only through a
    // pointer that is still alive, and the API is held by a local shared_ptr copy.
    QPointer<TalkLiveUploader> self(this);
    const std::shared_ptr<TalkSessionApi> api = _api;
    const Updater updater = _updater; // the report in flight completes even after a restart
    try {
        QCoro::Task<TalkApiResult<void>> reporting = api->reportProgress(elapsed, record->shopId, record->talkSessionId);
        const TalkApiResult<void> result = co_await std::move(reporting);
        if (result.ok()) {
            if (updater)
                updater(record->copyWith({.durationMs = elapsed}));
            AppLogger::info(kTag, QStringLiteral("live_progress_ok id=%1 duration_ms=%2")
                                      .arg(record->talkSessionId, QString::number(elapsed)));
        } else {
            AppLogger::warn(kTag, QStringLiteral("live_progress_failed id=%1 msg=%2").arg(record->talkSessionId, result.message()));
        }
    } catch (const std::exception &e) {
        AppLogger::warn(kTag, QStringLiteral("live_progress_error err=") + errorTextOf(e));
    }
    if (self)
        self->_progressInFlight = false;
}

QCoro::Task<std::optional<TalkSession>> TalkLiveUploader::pump(bool finalize, Updater updater, Getter getter)
{
    // While another pump runs, this one sends nothing and returns the getter's record, so the same
    // chunk index is never uploaded twice at once.
    if (_pumpInFlight)
        co_return getter();
    _pumpInFlight = true;
    QPointer<TalkLiveUploader> self(this);
    const std::shared_ptr<TalkSessionApi> api = _api;
    std::optional<TalkSession> latest;
    try {
        latest = getter();
        // Every normal exit goes through done. It clears the flag and returns latest, which is the
        // getter's record, or that record with the new chunk counted after a successful upload.
        const auto done = [&]() -> std::optional<TalkSession> {
            if (self)
                self->_pumpInFlight = false;
            return latest;
        };
        if (!latest || !latest->cloudSynced || latest->audioSealed || latest->audio.filePath.isEmpty()
            || !QFileInfo(latest->audio.filePath).isFile())
            co_return done();
        const TalkSession record = *latest;
        QFile file(record.audio.filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            AppLogger::warn(kTag, QStringLiteral("live_file_length_failed err=") + file.errorString());
            co_return done();
        }
        const qint64 length = file.size();
        // The acknowledged chunks fix where reading starts: with chunksAcked 2 it starts at twice
        // kChunkBytes. If the file is no longer than that, nothing is sent.
        const qint64 offset = record.chunksAcked * TalkSessionApi::kChunkBytes;
        if (offset >= length)
            co_return done();
        QByteArray bytes;
        // A failed seek leaves bytes empty; if no file error is set either, the empty check below
        // ends the pump.
        if (file.seek(offset))
            bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            AppLogger::warn(kTag, QStringLiteral("live_file_read_failed err=") + file.errorString());
            co_return done();
        }
        file.close();
        if (bytes.isEmpty())
            co_return done();
        const qint64 elapsed = elapsedSince(record.startedAt);
        // The chunk's metadata carries the file length at read time and the elapsed time. When
        // elapsed is under 1 ms, the record's old audio duration is used instead.
        const TalkAudioMetadata audio = record.audio.copyWith(elapsed >= 1 ? elapsed : record.audio.durationMs, length);
        AppLogger::info(kTag, QStringLiteral("live_chunk_upload id=%1 chunk=%2 bytes=%3 file_size=%4 duration_ms=%5 finalize=%6")
                                  .arg(record.talkSessionId, QString::number(record.chunksAcked),
                                       QString::number(bytes.size()), QString::number(length), QString::number(elapsed),
                                       finalize ? QStringLiteral("true") : QStringLiteral("false")));
        QCoro::Task<TalkApiResult<void>> sending =
            api->uploadAudioLiveChunk(bytes, record.chunksAcked, audio, record.shopId, record.talkSessionId);
        const TalkApiResult<void> result = co_await std::move(sending);
        if (result.ok()) {
            // chunksAcked advances by one only on success, so after a failed upload the next pump
            // retries from the same offset.
            latest = record.copyWith({.durationMs = elapsed >= 1 ? elapsed : record.durationMs,
                                      .audio = audio,
                                      .chunksAcked = record.chunksAcked + 1});
            if (updater)
                updater(*latest);
        } else {
            AppLogger::warn(kTag, QStringLiteral("live_chunk_failed id=%1 chunk=%2 msg=%3")
                                      .arg(record.talkSessionId, QString::number(record.chunksAcked), result.message()));
        }
        co_return done();
    } catch (const std::exception &e) {
        AppLogger::warn(kTag, QStringLiteral("live_pump_error err=") + errorTextOf(e));
    }
    // After an exception the flag is cleared here and the getter is asked again, because latest
    // may be stale.
    if (self)
        self->_pumpInFlight = false;
    co_return getter();
}

QCoro::Task<TalkApiResultSeal> TalkLiveUploader::seal(TalkSession record, qint64 fileLength)
{
    // The duration falls back in order: the record's durationMs, then endedAt minus startedAt,
    // then an estimate from the file. For example, durationMs 0 and an end 90 s after the start
    // give 90000.
    qint64 duration = record.durationMs;
    if (duration < 1 && record.endedAt)
        duration = record.startedAt.msecsTo(*record.endedAt);
    if (duration < 1)
        duration = estimateDurationMs(record, fileLength);
    const TalkAudioMetadata audio = record.audio.copyWith(duration, fileLength);
    const std::shared_ptr<TalkSessionApi> api = _api;
    QCoro::Task<TalkApiResult<QString>> sealing = api->sealAudio(record.chunksAcked, audio, record.shopId, record.talkSessionId);
    const TalkApiResult<QString> result = co_await std::move(sealing);
    // A reply without data seals with an empty string; the duration and file length used are
    // returned with it.
    co_return TalkApiResultSeal{result.ok(), result.data().value_or(QString()), duration, fileLength};
}

qint64 TalkLiveUploader::estimateDurationMs(const TalkSession &record, qint64 fileLength)
{
    // A missing rate or channel count falls back to 48000 Hz mono. Samples are 2 bytes, and the
    // first 44 bytes are not counted. Example: 48000 Hz, 1 channel and 96044 bytes leave 96000
    // bytes at 96000 bytes per second, which gives 1000 ms.
    const qint64 rate = record.audio.sampleRate > 0 ? record.audio.sampleRate : 48000;
    const qint64 channels = record.audio.channels >= 1 ? record.audio.channels : 1;
    const double bytesPerSecond = double(rate * channels * 2);
    return qint64(std::llround(double(std::max<qint64>(fileLength - 44, 0)) * 1000.0 / bytesPerSecond));
}
