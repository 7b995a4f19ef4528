/*
 * Reports a talk's lifecycle to the server module "Talksession". start registers the record and
 * reads back the server's id; uploadEvents, reportProgress, finish and reportClose post plain
 * forms through _post; every one of these replies passes through parseReply, which accepts only
 * code 1. Audio takes a separate path: _postAudioForm builds one multipart request, with the file
 * part streamed from disk or held in memory, and reads its own reply codes. uploadAudio sends a
 * file whole when it fits in one kChunkBytes chunk, and otherwise sends it chunk by chunk, each
 * chunk through _withRetries, until a reply carries the audio's address.
 */
#include "features/talk/talk_session_api.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"
#include "features/talk/talk_api_request_error.h"
#include "features/talk/talk_audio_file_range.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("talk");
const QString kModule = QStringLiteral("Talksession");
const QString kNetworkFailed = QStringLiteral("网络异常，请稍后重试。");
const QString kServiceFailed = QStringLiteral("服务异常，请稍后重试。");
const QString kAudioFailed = QStringLiteral("录音上传失败，请稍后重试。");
const QString kAudioError = QStringLiteral("录音上传失败，请检查网络后重试。");
const QString kSignInLost = QStringLiteral("登录状态异常，请重新登录后再上传讲单。");
constexpr int kAudioLimitMs = 300000;

// A blank value and the text nohave both count as not stored, so such values are left out of the
// audio form.
bool isStored(const QString &value) { return value != QLatin1String("nohave") && !value.trimmed().isEmpty(); }

// A reply field "as text": digits for a number, the text itself, "" for null or missing.
QString fieldText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? QString() : jsonText(*it);
}

std::optional<QString> messageOf(const Json &object)
{
    // Any non-null msg becomes a message through its text, so a numeric msg still counts; a null
    // or missing one lets the caller choose its default text.
    const auto it = object.find("msg");
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return jsonText(*it);
}

// A post's reply as one of: the reply object of code 1, or a failure message. The reader turns
// the object into the payload and may throw on a shape it cannot use.
template<typename T>
TalkApiResult<T> parseReply(const PostResult &result, const std::function<T(const Json &)> &reader)
{
    // A transport failure never reaches the body; it always maps to the network message.
    if (result.isFailed())
        return TalkApiResult<T>::failure(kNetworkFailed);
    try {
        // The client may hand over a body it has already parsed; otherwise the raw text is parsed
        // here, and text that is no JSON throws into the catch below, which logs it and returns
        // the service message.
        std::optional<Json> object = result.json();
        if (!object) {
            object = parseJson(result.body());
            if (!object)
                throw std::runtime_error("reply is no JSON text");
        }
        if (!object->is_object())
            return TalkApiResult<T>::failure(kServiceFailed);
        // Only a code whose text is 1 counts as success; any other code, a missing one included,
        // returns the reply's msg or the service message. The reader runs inside the try, so a
        // throw from it also ends as the service failure.
        if (jsonString(*object, "code") == QLatin1String("1"))
            return TalkApiResult<T>::success(reader(*object));
        return TalkApiResult<T>::failure(messageOf(*object).value_or(kServiceFailed));
    } catch (const std::exception &e) {
        AppLogger::error(kTag, QStringLiteral("api_parse_failed"), QString::fromUtf8(e.what()));
        return TalkApiResult<T>::failure(kServiceFailed);
    }
}

TalkApiResult<void> parseCodeOnly(const PostResult &result)
{
    // parseReply is reused with a reader that ignores the object; only ok or the failure message
    // is kept.
    const TalkApiResult<bool> parsed = parseReply<bool>(result, [](const Json &) { return true; });
    return parsed.ok() ? TalkApiResult<void>::success() : TalkApiResult<void>::failure(parsed.message());
}

TalkSessionStartResult readStart(const Json &object)
{
    // A top-level talk_session_id wins over one nested in session. With neither, the start still
    // succeeds with an empty result. A session that is present but is no object throws, which
    // parseReply turns into the service failure.
    const auto top = object.find("talk_session_id");
    if (top != object.end() && !top->is_null())
        return {jsonText(*top)};
    const auto session = object.find("session");
    if (session == object.end() || session->is_null())
        return {};
    if (!session->is_object())
        throw std::runtime_error("session is no object");
    return {fieldText(*session, "talk_session_id")};
}

QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    // Each field is its own form-data part, with its value sent as UTF-8 bytes.
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    return part;
}

QString audioFileName(const TalkAudioMetadata &audio)
{
    // An empty format gives the name audio.bin; the format m4a gives audio.m4a.
    return QStringLiteral("audio.") + (audio.format.isEmpty() ? QStringLiteral("bin") : audio.format);
}

QString redacted(const QString &text) { return DioClient::shortenError(DioClient::redactSecrets(text)); }

} // namespace

TalkSessionApi::TalkSessionApi(DioClient dio)
    : _dio(std::move(dio))
{
}

qint64 TalkSessionApi::finishDurationMs(const TalkSession &record)
{
    // Example: durationMs 0, a start at 10:00:00.000 and an end at 10:00:05.500 give 5500. An end
    // before the start gives a negative span, which still fails the check below and falls back to
    // the audio's own duration; when that is not positive either, the result stays below 1.
    qint64 duration = record.durationMs;
    if (duration < 1 && record.endedAt)
        duration = record.startedAt.msecsTo(*record.endedAt);
    if (duration < 1 && record.audio.durationMs > 0)
        duration = record.audio.durationMs;
    return duration;
}

QCoro::Task<PostResult> TalkSessionApi::_post(QString action, DioClient::FormFields fields)
{
    DioClient dio = _dio; // the call must not depend on this object surviving it
    QCoro::Task<PostResult> posting =
        dio.post(kModule, action, std::move(fields), {.handleKick = false, .showErrorToast = false});
    co_return co_await std::move(posting);
}

QCoro::Task<TalkApiResult<TalkSessionStartResult>> TalkSessionApi::start(TalkSession record)
{
    const DioClient::FormFields fields = {
        {QStringLiteral("token"), DioClient::apiToken()},
        {QStringLiteral("shopid"), record.shopId},
        {QStringLiteral("username"), record.username},
        {QStringLiteral("client_request_id"), record.clientRequestId},
        {QStringLiteral("customer_id"), record.customerId},
        {QStringLiteral("customer_phone"), record.customerPhone},
        {QStringLiteral("customer_name"), record.customerName},
        {QStringLiteral("platform"), record.platform},
        {QStringLiteral("device_name"), record.deviceName},
        {QStringLiteral("os_version"), record.osVersion},
        {QStringLiteral("app_version"), record.appVersion},
        {QStringLiteral("app_build"), record.appBuild},
        {QStringLiteral("started_at"), TalkSession::formatTime(record.startedAt)},
    };
    QCoro::Task<PostResult> posting = _post(QStringLiteral("start"), fields);
    const PostResult result = co_await std::move(posting);
    // Every start field is sent as text, and the start time uses formatTime's local format, the
    // same one session.json holds.
    co_return parseReply<TalkSessionStartResult>(result, readStart);
}

QCoro::Task<TalkApiResult<void>> TalkSessionApi::uploadEvents(QList<TalkEvent> events, QString shopId, QString id)
{
    Json list = Json::array();
    // The events go as one field holding a single JSON array text in list order, so an empty list
    // still posts an empty array.
    for (const TalkEvent &event : events)
        list.push_back(event.toJson());
    const DioClient::FormFields fields = {
        {QStringLiteral("token"), DioClient::apiToken()},
        {QStringLiteral("shopid"), shopId},
        {QStringLiteral("talk_session_id"), id},
        {QStringLiteral("events"), dumpJson(list)},
    };
    QCoro::Task<PostResult> posting = _post(QStringLiteral("events"), fields);
    const PostResult result = co_await std::move(posting);
    co_return parseCodeOnly(result);
}

QCoro::Task<TalkApiResult<void>> TalkSessionApi::reportProgress(qint64 durationMs, QString shopId, QString id)
{
    const DioClient::FormFields fields = {
        {QStringLiteral("token"), DioClient::apiToken()},
        {QStringLiteral("shopid"), shopId},
        {QStringLiteral("talk_session_id"), id},
        {QStringLiteral("duration_ms"), durationMs},
    };
    QCoro::Task<PostResult> posting = _post(QStringLiteral("progress"), fields);
    const PostResult result = co_await std::move(posting);
    co_return parseCodeOnly(result);
}

QCoro::Task<TalkApiResult<void>> TalkSessionApi::finish(TalkSession record, qint64 eventCount)
{
    // The derived duration is sent, not the record's raw durationMs, and audio_duration_ms repeats
    // it whenever the audio's own duration is below 1.
    const qint64 duration = finishDurationMs(record);
    const TalkAudioMetadata &audio = record.audio;
    const DioClient::FormFields fields = {
        {QStringLiteral("token"), DioClient::apiToken()},
        {QStringLiteral("shopid"), record.shopId},
        {QStringLiteral("talk_session_id"), record.talkSessionId},
        {QStringLiteral("client_request_id"), record.clientRequestId},
        {QStringLiteral("ended_at"), record.endedAt ? TalkSession::formatTime(*record.endedAt) : QString()},
        {QStringLiteral("duration_ms"), duration},
        {QStringLiteral("event_count"), eventCount},
        {QStringLiteral("audio_format"), audio.format},
        {QStringLiteral("audio_mime_type"), audio.mimeType},
        {QStringLiteral("audio_codec"), audio.codec},
        {QStringLiteral("audio_sample_rate"), audio.sampleRate},
        {QStringLiteral("audio_channels"), audio.channels},
        {QStringLiteral("audio_duration_ms"), audio.durationMs >= 1 ? audio.durationMs : duration},
        {QStringLiteral("audio_size"), audio.fileSize},
    };
    QCoro::Task<PostResult> posting = _post(QStringLiteral("finish"), fields);
    const PostResult result = co_await std::move(posting);
    co_return parseCodeOnly(result);
}

QCoro::Task<TalkApiResult<void>> TalkSessionApi::reportClose(TalkSession record, qint64 durationMs)
{
    const TalkAudioMetadata &audio = record.audio;
    const DioClient::FormFields fields = {
        {QStringLiteral("token"), DioClient::apiToken()},
        {QStringLiteral("shopid"), record.shopId},
        {QStringLiteral("talk_session_id"), record.talkSessionId},
        {QStringLiteral("ended_at"), TalkSession::formatTime(QDateTime::currentDateTime())},
        {QStringLiteral("duration_ms"), durationMs},
        {QStringLiteral("chunks_acked"), record.chunksAcked},
        {QStringLiteral("format"), audio.format},
        {QStringLiteral("mime_type"), audio.mimeType},
        {QStringLiteral("codec"), audio.codec},
        {QStringLiteral("sample_rate"), audio.sampleRate},
        {QStringLiteral("channels"), audio.channels},
    };
    QCoro::Task<PostResult> posting = _post(QStringLiteral("close"), fields);
    const PostResult result = co_await std::move(posting);
    co_return parseCodeOnly(result);
}

QCoro::Task<TalkApiResult<QString>> TalkSessionApi::_postAudioForm(AudioForm form,
                                                                   std::function<void(qint64, qint64)> onSent)
{
    // Both stored values are read together, before the form is built.
    const QString username = SharedHelper::getString(QStringLiteral("username"));
    const QString sessionToken = SharedHelper::getString(QStringLiteral("session_token"));
    const TalkAudioMetadata &audio = form.audio;

    // The multipart is built on the heap, and every file device created below is its child, so
    // deleting parts after an open failure also frees the device; on the normal path parts is
    // handed to HttpExchange::sendParts.
    auto *parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto add = [parts](const QString &name, const QString &value) { parts->append(textPart(name, value)); };
    add(QStringLiteral("token"), DioClient::apiToken());
    add(QStringLiteral("shopid"), form.shopId);
    add(QStringLiteral("talk_session_id"), form.id);
    add(QStringLiteral("format"), audio.format);
    add(QStringLiteral("mime_type"), audio.mimeType);
    add(QStringLiteral("codec"), audio.codec);
    add(QStringLiteral("sample_rate"), QString::number(audio.sampleRate));
    add(QStringLiteral("channels"), QString::number(audio.channels));
    add(QStringLiteral("duration_ms"), QString::number(audio.durationMs));
    add(QStringLiteral("file_size"), QString::number(audio.fileSize));
    // A file part is added only when there are bytes or a path; a seal form has neither and
    // carries fields alone.
    if (form.bytes || !form.filePath.isEmpty()) {
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"audio\"; filename=\"%1\"").arg(audioFileName(audio)));
        file.setHeader(QNetworkRequest::ContentTypeHeader,
                       audio.mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : audio.mimeType);
        // In-memory bytes win over a path; a non-negative fileLength streams only that range
        // through TalkAudioFileRange, and -1 streams the whole file through QFile.
        if (form.bytes) {
            file.setBody(*form.bytes);
        } else if (form.fileLength >= 0) {
            auto *device = new TalkAudioFileRange(form.filePath, form.fileOffset, form.fileLength, parts);
            if (!device->openRange()) {
                const QString error = device->errorString();
                delete parts;
                // An open failure is thrown rather than returned, so uploadAudio's catch logs it
                // and reports the audio error.
                throw TalkApiRequestError(QStringLiteral("FileSystemException:") + error);
            }
            file.setBodyDevice(device);
        } else {
            auto *device = new QFile(form.filePath, parts);
            if (!device->open(QIODevice::ReadOnly)) {
                const QString error = device->errorString();
                delete parts;
                throw TalkApiRequestError(QStringLiteral("FileSystemException:") + error);
            }
            file.setBodyDevice(device);
        }
        parts->append(file);
    }
    if (form.live)
        add(QStringLiteral("live"), QStringLiteral("1"));
    if (form.seal) {
        add(QStringLiteral("seal"), QStringLiteral("1"));
        add(QStringLiteral("chunks_acked"), QString::number(form.chunksAcked));
    }
    // Chunk numbers are sent only for a real split, meaning an index of at least 0 among more than
    // one chunk; a whole-file form keeps chunk -1 and sends neither field.
    if (form.chunk >= 0 && form.chunks > 1) {
        add(QStringLiteral("chunk"), QString::number(form.chunk));
        add(QStringLiteral("chunks"), QString::number(form.chunks));
    }
    if (isStored(username))
        add(QStringLiteral("username"), username);
    if (isStored(sessionToken))
        add(QStringLiteral("session_token"), sessionToken);

    // The connect limit comes from the shared limits, and the other two limits are both
    // kAudioLimitMs, 300000 ms.
    const HttpExchange::Limits limits{DioClient::sharedLimits().connectMs, kAudioLimitMs, kAudioLimitMs};
    // The module and the audio action are appended to the entry address with &, as further query
    // parameters.
    QNetworkRequest request(QUrl(form.entry + QStringLiteral("&m=") + kModule + QStringLiteral("&a=audio")));
    QCoro::Task<HttpExchange::Outcome> exchange =
        HttpExchange::sendParts(DioClient::dio(), request, parts, limits, std::move(onSent));
    const HttpExchange::Outcome outcome = co_await std::move(exchange);

    // A non-empty failure kind from the exchange is thrown as a request error whose text is
    // redacted and shortened.
    if (!outcome.failureKind(299).isEmpty())
        throw TalkApiRequestError(redacted(outcome.errorText()));
    // Any status other than 200 is logged with the chunk, seal and live values and returned as a
    // failure, not thrown, so a chunk's retries try it again.
    if (outcome.status != 200) {
        AppLogger::warn(kTag, QStringLiteral("audio_upload_failed http_status=%1 id=%2 chunk=%3 seal=%4 live=%5")
                                  .arg(QString::number(outcome.status), form.id, QString::number(form.chunk),
                                       form.seal ? QStringLiteral("true") : QStringLiteral("false"),
                                       form.live ? QStringLiteral("true") : QStringLiteral("false")));
        co_return TalkApiResult<QString>::failure(kAudioFailed);
    }
    // A body that is no JSON text throws, while a JSON body that is no object returns a failure
    // below.
    const std::optional<Json> reply = parseJson(outcome.body);
    if (!reply)
        throw TalkApiRequestError(QStringLiteral("FormatException:reply is no JSON text"));
    if (!reply->is_object())
        co_return TalkApiResult<QString>::failure(kAudioFailed);
    const QString code = jsonString(*reply, "code");
    // Code 2001 is the sign-in failure. The default kSignInLost holds the text _withRetries checks
    // for, so its tries stop; a server msg without that text does not stop them.
    if (code == QLatin1String("2001"))
        co_return TalkApiResult<QString>::failure(messageOf(*reply).value_or(kSignInLost));
    // Code 1 gives the audio's address, which is empty when audio_url is missing; code 2 is also a
    // success but with no address, which uploadAudio treats as an accepted chunk with more to
    // come.
    if (code == QLatin1String("1"))
        co_return TalkApiResult<QString>::success(fieldText(*reply, "audio_url"));
    if (code == QLatin1String("2"))
        co_return TalkApiResult<QString>::success(QString());
    co_return TalkApiResult<QString>::failure(messageOf(*reply).value_or(kAudioFailed));
}

QCoro::Task<TalkApiResult<QString>> TalkSessionApi::_uploadAudioOnce(AudioForm form, Progress onProgress)
{
    std::function<void(qint64, qint64)> onSent;
    if (onProgress) {
        // Progress reaches the caller only when the total is known and positive, and always as a
        // whole-file upload.
        onSent = [onProgress](qint64 sent, qint64 total) {
            if (total > 0)
                onProgress(sent, total, false);
        };
    }
    QCoro::Task<TalkApiResult<QString>> posting = _postAudioForm(std::move(form), std::move(onSent));
    co_return co_await std::move(posting);
}

QCoro::Task<TalkApiResult<QString>> TalkSessionApi::_uploadAudioChunk(AudioForm form)
{
    QCoro::Task<TalkApiResult<QString>> posting = _postAudioForm(std::move(form), {});
    co_return co_await std::move(posting);
}

QCoro::Task<TalkApiResult<QString>>
TalkSessionApi::_withRetries(std::function<QCoro::Task<TalkApiResult<QString>>()> attempt)
{
    constexpr int kTries = 3;
    // The last result is returned as is, so after three failures the caller sees the third try's
    // message; an exception from attempt is not caught here and ends the remaining tries.
    std::optional<TalkApiResult<QString>> last;
    for (int tryIndex = 0; tryIndex < kTries; ++tryIndex) {
        QCoro::Task<TalkApiResult<QString>> trying = attempt();
        last = co_await std::move(trying);
        if (last->ok() || last->message().contains(QStringLiteral("登录状态异常")))
            break;
        if (tryIndex + 1 < kTries) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::seconds(tryIndex + 1));
            co_await std::move(pause);
        }
    }
    co_return *last;
}

QCoro::Task<TalkApiResult<QString>> TalkSessionApi::uploadAudio(QString path, TalkAudioMetadata audio, QString shopId,
                                                                QString id, Progress onProgress)
{
    // The path is checked first, so a missing file fails without a request or a log entry.
    if (!QFileInfo(path).isFile())
        co_return TalkApiResult<QString>::failure(QStringLiteral("录音文件不存在，无法上传。"));
    const AudioForm base{_dio.entryAddress(), shopId, id, audio};
    try {
        // The metadata's size is used when it is at least 1; otherwise the size of the file on
        // disk.
        const qint64 size = audio.fileSize >= 1 ? audio.fileSize : QFileInfo(path).size();
        // Rounds up: 600000 bytes make (600000 + 262143) / 262144 = 3 chunks, at offsets 0, 262144
        // and 524288, the last one 75712 bytes long. A size of 0 gives 0 chunks and, like 1, takes
        // the whole-file path.
        const qint64 count = (size + kChunkBytes - 1) / kChunkBytes;
        if (count <= 1) {
            if (onProgress)
                onProgress(0, size, false);
            AudioForm whole = base;
            whole.filePath = path;
            // The whole-file path makes a single attempt with no retries, and its progress is
            // counted in bytes.
            QCoro::Task<TalkApiResult<QString>> once = _uploadAudioOnce(whole, onProgress);
            co_return co_await std::move(once);
        }
        AppLogger::info(kTag, QStringLiteral("audio_upload_chunked id=%1 chunks=%2 size=%3")
                                  .arg(id, QString::number(count), QString::number(size)));
        // Chunked progress counts chunks: 0 of count before the first, then one more after each
        // accepted chunk.
        if (onProgress)
            onProgress(0, count, true);
        for (qint64 index = 0; index < count; ++index) {
            // Each try reads its chunk straight from the file while sending it.
            AudioForm chunk = base;
            chunk.chunk = index;
            chunk.chunks = count;
            chunk.filePath = path;
            chunk.fileOffset = index * kChunkBytes;
            chunk.fileLength = std::min(kChunkBytes, size - chunk.fileOffset);
            QCoro::Task<TalkApiResult<QString>> sending =
                _withRetries([chunk] { return _uploadAudioChunk(chunk); });
            TalkApiResult<QString> result = co_await std::move(sending);
            // A chunk that still fails after its tries ends the whole upload with that chunk's
            // message.
            if (!result.ok())
                co_return result;
            if (onProgress)
                onProgress(index + 1, count, true);
            // The first reply that carries an address ends the upload, even before the last chunk;
            // a reply with an empty address lets the loop go on.
            if (!result.data().value_or(QString()).isEmpty())
                co_return result;
        }
        // If every chunk is accepted and none returns an address, the upload is reported as the
        // audio failure.
        co_return TalkApiResult<QString>::failure(kAudioFailed);
    } catch (const TalkApiRequestError &e) {
        // A request error already carries a redacted text, while other exceptions are redacted
        // here; both end in kAudioError after the catch.
        AppLogger::error(kTag, QStringLiteral("audio_upload_failed id=") + id, e.text());
    } catch (const std::exception &e) {
        AppLogger::error(kTag, QStringLiteral("audio_upload_failed id=") + id, redacted(QString::fromUtf8(e.what())));
    }
    co_return TalkApiResult<QString>::failure(kAudioError);
}

QCoro::Task<TalkApiResult<QString>> TalkSessionApi::sealAudio(qint64 chunksAcked, TalkAudioMetadata audio,
                                                              QString shopId, QString id)
{
    // With no acknowledged chunk, nothing is sent.
    if (chunksAcked < 1)
        co_return TalkApiResult<QString>::failure(QStringLiteral("没有可收口的录音分片"));
    // The form has neither bytes nor a path, so only fields are sent; the request goes once,
    // without retries, and the reply's address comes back as the data.
    AudioForm form{_dio.entryAddress(), shopId, id, audio};
    form.seal = true;
    form.chunksAcked = chunksAcked;
    QCoro::Task<TalkApiResult<QString>> posting = _postAudioForm(form, {});
    co_return co_await std::move(posting);
}

QCoro::Task<TalkApiResult<void>> TalkSessionApi::uploadAudioLiveChunk(QByteArray bytes, qint64 index,
                                                                      TalkAudioMetadata audio, QString shopId,
                                                                      QString id)
{
    AudioForm form{_dio.entryAddress(), shopId, id, audio};
    form.bytes = std::move(bytes);
    form.live = true;
    form.chunk = index;
    // chunks is always the index plus 2, so index 0 sends chunk 0 of 2, and every index from 0
    // passes the more-than-one check that adds the chunk fields.
    form.chunks = index + 2;
    QCoro::Task<TalkApiResult<QString>> sending = _withRetries([form] { return _uploadAudioChunk(form); });
    const TalkApiResult<QString> result = co_await std::move(sending);
    // The address is dropped; only ok remains, or the message, with a fixed text when the message
    // is empty.
    if (result.ok())
        co_return TalkApiResult<void>::success();
    co_return TalkApiResult<void>::failure(result.message().isEmpty() ? QStringLiteral("录音分片上传失败")
                                                                       : result.message());
}
