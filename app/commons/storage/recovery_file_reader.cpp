#include "commons/storage/recovery_file_reader.h"

#include "commons/release_off_thread.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/atomic_file_writer.h"
#include "commons/storage/data_files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTagRecovery = QStringLiteral("recovery");

// Awaiting the QFuture suspends the coroutine until the worker's readTextNow finishes, so the
// caller's thread is not blocked.
QCoro::Task<TextResult> readUtf8OffThread(QString path)
{
    QFuture<TextResult> read = QtConcurrent::run([path] { return RecoveryFileReader::readTextNow(path); });
    TextResult result = co_await read;
    co_return result;
}

struct ListDecode
{
    bool ok = true; // false on a JSON syntax error
    Json list = Json::array();
};

// An empty text or a value that is not a list decodes as the empty list; so does a list that the
// filter (when given) refuses.
QCoro::Task<ListDecode> decodeList(QString text, JsonRecordFilter filter)
{
    // A blank text (spaces or newlines only) is an empty list and still ok, not a syntax error.
    if (text.trimmed().isEmpty())
        co_return ListDecode{};
    std::optional<Json> value = co_await decodeJsonOffMainThreadIfLarge(text);
    // A null optional means the text did not parse, and only that sets ok false, so callers can
    // tell broken JSON from an empty list.
    if (!value)
        co_return ListDecode{false, Json::array()};
    // A non-array value, or one the filter refuses, is still valid JSON, so ok stays true with an
    // empty list. The filter may also prune records from the value in place before it is moved
    // out.
    if (!value->is_array() || (filter && !filter(*value)))
        co_return ListDecode{true, Json::array()};
    co_return ListDecode{true, std::move(*value)};
}

QCoro::Task<Json> readBackupList(QString backup, JsonRecordFilter filter)
{
    // A missing backup is not an error here: the empty list comes back without a log line.
    if (!QFileInfo::exists(backup))
        co_return Json::array();
    const TextResult read = co_await readUtf8OffThread(backup);
    QString failure = read.error;
    if (read.ok) {
        const ListDecode decoded = co_await decodeList(read.text, filter);
        if (decoded.ok)
            co_return decoded.list;
        // A read that succeeded but decodes as broken JSON replaces the empty error with this text
        // for the log.
        failure = QStringLiteral("invalid JSON");
    }
    AppLogger::warn(kTagRecovery, "backup json list read failed path=" + backup + " error=" + failure);
    co_return Json::array();
}

// The list a text holds; nullopt for an empty text, broken JSON or any other value.
QCoro::Task<std::optional<Json>> strictList(QString text)
{
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    std::optional<Json> value = co_await decodeJsonOffMainThreadIfLarge(text);
    if (!value || !value->is_array())
        co_return std::nullopt;
    co_return value;
}

// One file read, decoded and checked on the calling thread. The size is checked before anything
// is read: a file far larger than its kind ever is would hold a worker and its memory for nothing.
// The text comes back only when asked for (a backup's, to rewrite the file from): the text of a
// large file is let go of on the worker that read it, not on the UI thread.
struct ShapedRead
{
    std::optional<Json> value;
    QString error;
    QString text;
    qsizetype textSize = 0;
};

using Acceptance = std::function<bool(Json &)>;

ShapedRead readShapedNow(const QString &path, const Acceptance &accept, qint64 maxBytes, bool keepText)
{
    ShapedRead result;
    const QFileInfo info(path);
    // A dangling link reports exists() false but isSymLink() true. Letting it through makes it
    // fail below as not a plain file, rather than as missing.
    if (!info.exists() && !info.isSymLink()) {
        result.error = QStringLiteral("file missing");
        return result;
    }
    if (!RecoveryFileReader::isPlainFile(path)) {
        result.error = QStringLiteral("not a plain file");
        return result;
    }
    // A negative maxBytes, the readers' default -1, turns the size check off.
    if (maxBytes >= 0 && info.size() > maxBytes) {
        result.error = QStringLiteral("file too large (%1 bytes)").arg(info.size());
        return result;
    }
    TextResult read = RecoveryFileReader::readTextNow(path);
    if (!read.ok) {
        result.error = read.error;
        return result;
    }
    if (read.text.trimmed().isEmpty()) {
        result.error = QStringLiteral("file empty");
        return result;
    }
    std::optional<Json> value = parseJson(read.text);
    // The size is taken before the text may be moved out, since a moved-from QString no longer has
    // its length.
    result.textSize = read.text.size();
    // Only the backup read passes keepText; the primary's text is dropped when this worker
    // function returns.
    if (keepText)
        result.text = std::move(read.text);
    if (!value)
        result.error = QStringLiteral("not JSON text");
    else if (!accept(*value))
        result.error = QStringLiteral("%1 of the wrong shape").arg(QLatin1String(value->type_name()));
    else
        result.value = std::move(value);
    return result;
}

// The worker's result travels by pointer: the decoded value is moved out, never copied.
QCoro::Task<ShapedRead> readShapedOffThread(QString path, Acceptance accept, qint64 maxBytes, bool keepText)
{
    QFuture<std::shared_ptr<ShapedRead>> future = QtConcurrent::run([path, accept, maxBytes, keepText] {
        return std::make_shared<ShapedRead>(readShapedNow(path, accept, maxBytes, keepText));
    });
    const std::shared_ptr<ShapedRead> read = co_await future;
    co_return std::move(*read);
}

} // namespace

bool RecoveryFileReader::isPlainFile(const QString &path)
{
    const QFileInfo info(path);
    // isSymLink is checked first because isFile follows links and would report a link to a regular
    // file as a file.
    return !info.isSymLink() && info.isFile();
}

bool RecoveryFileReader::fileOrBackupExists(const QString &file)
{
    return QFileInfo(file).isFile() || QFileInfo(file + QStringLiteral(".bak")).isFile();
}

bool RecoveryFileReader::isListOfObjects(const Json &value)
{
    if (!value.is_array())
        return false;
    for (const Json &element : value) {
        if (!element.is_object())
            return false;
    }
    return true;
}

namespace {

QCoro::Task<JsonFileResult> readAcceptedWithBackup(QString file, Acceptance accept, qint64 maxBytes)
{
    ShapedRead primary = co_await readShapedOffThread(file, accept, maxBytes, false);
    if (primary.value)
        co_return JsonFileResult{std::move(primary.value), {}, primary.textSize, false};
    const QString backup = file + ".bak";
    if (!QFileInfo::exists(backup)) {
        AppLogger::warn(kTagRecovery, "read failed and backup missing path=" + file + " error=" + primary.error);
        co_return JsonFileResult{std::nullopt, primary.error, 0, false};
    }
    ShapedRead fromBackup = co_await readShapedOffThread(backup, accept, maxBytes, true);
    if (!fromBackup.value) {
        AppLogger::error(kTagRecovery, "backup read failed path=" + backup + " for=" + file, fromBackup.error);
        // The primary's error is what the caller gets; the backup's own error only reaches the
        // log.
        co_return JsonFileResult{std::nullopt, primary.error, 0, false};
    }
    AppLogger::warn(kTagRecovery, "read recovered from backup path=" + file + " backup=" + backup + " reason=" + primary.error);
    // The backup's original text is written back, not a re-serialisation of the filtered value, so
    // records the filter removed stay in the rewritten file.
    const FileResult restored = co_await AtomicFileWriter::writeString(file, fromBackup.text, false);
    // The text is not needed once it is written, and it is handed to releaseOffThread rather than
    // freed at the end of this coroutine.
    releaseOffThread(std::move(fromBackup.text));
    if (restored.ok)
        AppLogger::info(kTagRecovery, "restored file from backup path=" + file);
    else
        AppLogger::error(kTagRecovery, "backup read failed path=" + backup + " for=" + file, restored.error);
    // The backup's value is good whether or not the file could be rewritten from it.
    co_return JsonFileResult{std::move(fromBackup.value), primary.error, fromBackup.textSize, true};
}

} // namespace

QCoro::Task<JsonFileResult> RecoveryFileReader::readJsonWithBackup(QString file, JsonShape shape, qint64 maxBytes)
{
    // A JsonShape takes const Json&, so it is wrapped in a lambda to fit the mutable Acceptance
    // signature.
    return readAcceptedWithBackup(std::move(file), [shape](Json &value) { return shape(value); }, maxBytes);
}

QCoro::Task<JsonFileResult> RecoveryFileReader::readJsonWithBackup(QString file, JsonRecordFilter filter, qint64 maxBytes)
{
    return readAcceptedWithBackup(std::move(file), filter, maxBytes);
}

TextResult RecoveryFileReader::readTextNow(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, {}, file.errorString()};
    // Decoding through QStringDecoder lets hasError catch malformed bytes, which become a failure
    // just like an unreadable file.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {false, {}, QStringLiteral("invalid UTF-8 text")};
    return {true, std::move(text), {}};
}

QCoro::Task<TextResult> RecoveryFileReader::readTextWithBackup(QString file)
{
    const TextResult primary = co_await readUtf8OffThread(file);
    if (primary.ok)
        co_return primary;
    const QString backup = file + ".bak";
    if (!QFileInfo::exists(backup)) {
        AppLogger::warn(kTagRecovery, "read failed and backup missing path=" + file + " error=" + primary.error);
        co_return TextResult{false, {}, primary.error};
    }
    const TextResult fromBackup = co_await readUtf8OffThread(backup);
    if (!fromBackup.ok) {
        AppLogger::error(kTagRecovery, "backup read failed path=" + backup + " for=" + file, fromBackup.error);
        // When the backup fails too, its own error is returned, unlike the shaped readers, which
        // return the primary's.
        co_return TextResult{false, {}, fromBackup.error};
    }
    AppLogger::warn(kTagRecovery, "read recovered from backup path=" + file + " backup=" + backup);
    const FileResult restored = co_await AtomicFileWriter::writeString(file, fromBackup.text, false);
    // A backup that was read but could not be written back counts as a failure, so the caller gets
    // no text.
    if (!restored.ok) {
        AppLogger::error(kTagRecovery, "backup read failed path=" + backup + " for=" + file, restored.error);
        co_return TextResult{false, {}, restored.error};
    }
    AppLogger::info(kTagRecovery, "restored file from backup path=" + file);
    co_return fromBackup;
}

QCoro::Task<Json> RecoveryFileReader::readJsonListWithBackupFallback(QString file, JsonRecordFilter filter)
{
    const TextResult read = co_await readTextWithBackup(file);
    QString failure = read.error;
    if (read.ok) {
        const ListDecode decoded = co_await decodeList(read.text, filter);
        // An empty list from a readable primary falls through to the backup, so an emptied file
        // does not hide a backup that still has records.
        if (decoded.ok && !decoded.list.empty())
            co_return decoded.list;
        if (!decoded.ok)
            failure = QStringLiteral("invalid JSON");
    }
    const Json backupList = co_await readBackupList(file + ".bak", filter);
    // failure is null only when the primary was read and decoded cleanly, so an empty primary is
    // logged only if the backup had records.
    if (!failure.isNull())
        AppLogger::warn(kTagRecovery, "json list read failed path=" + file + " error=" + failure);
    else if (!backupList.empty())
        AppLogger::warn(kTagRecovery, "json list empty on primary, using backup path=" + file);
    co_return backupList;
}

QCoro::Task<std::optional<Json>> RecoveryFileReader::readJsonListOrNothing(QString file)
{
    const TextResult read = co_await readTextWithBackup(file);
    std::optional<Json> primary;
    if (read.ok)
        primary = co_await strictList(read.text);
    if (primary && !primary->empty())
        co_return primary;
    const QString backup = file + ".bak";
    std::optional<Json> fromBackup;
    if (QFileInfo::exists(backup)) {
        const TextResult backupRead = co_await readUtf8OffThread(backup);
        if (backupRead.ok)
            fromBackup = co_await strictList(backupRead.text);
    }
    // The backup wins when it has records, or when the primary held no list at all. So a primary
    // [] with a backup [] returns the primary's [].
    if (fromBackup && (!fromBackup->empty() || !primary)) {
        AppLogger::warn(kTagRecovery, "json list taken from backup path=" + file);
        co_return fromBackup;
    }
    // Reaching here with no primary means the backup held no list either, so nullopt comes back
    // after the log line.
    if (!primary)
        AppLogger::warn(kTagRecovery, "json list unreadable with its backup path=" + file);
    co_return primary;
}
