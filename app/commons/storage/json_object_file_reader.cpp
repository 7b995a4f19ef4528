#include "commons/storage/json_object_file_reader.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/atomic_file_writer.h"
#include "commons/storage/recovery_file_reader.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTagRecovery = QStringLiteral("recovery");

// One file read and decoded as a JSON object on the calling thread. The size is checked before
// anything is read: a file far larger than its kind ever is would hold a worker and its memory
// for nothing.
struct ObjectRead
{
    QString text;
    std::optional<Json> object;
    QString error;
};

ObjectRead readObjectNow(const QString &path, qint64 maxBytes)
{
    ObjectRead result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.error = QStringLiteral("file missing");
        return result;
    }
    if (info.size() > maxBytes) {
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
    if (!value)
        result.error = QStringLiteral("not JSON text");
    else if (!value->is_object())
        result.error = QStringLiteral("holds %1, not an object").arg(QLatin1String(value->type_name()));
    else
        result.object = std::move(value);
    result.text = std::move(read.text);
    return result;
}

// The worker's result travels by pointer: the decoded value is moved out, never copied.
QCoro::Task<ObjectRead> readObjectOffThread(QString path, qint64 maxBytes)
{
    QFuture<std::shared_ptr<ObjectRead>> future = QtConcurrent::run(
        [path, maxBytes] { return std::make_shared<ObjectRead>(readObjectNow(path, maxBytes)); });
    const std::shared_ptr<ObjectRead> read = co_await future;
    co_return std::move(*read);
}

} // namespace

QCoro::Task<JsonObjectResult> JsonObjectFileReader::readWithBackup(QString file, qint64 maxBytes)
{
    ObjectRead primary = co_await readObjectOffThread(file, maxBytes);
    if (primary.object)
        co_return JsonObjectResult{std::move(primary.object), {}, std::move(primary.text)};
    const QString backup = file + ".bak";
    if (!QFileInfo::exists(backup)) {
        AppLogger::warn(kTagRecovery, "read failed and backup missing path=" + file + " error=" + primary.error);
        co_return JsonObjectResult{std::nullopt, primary.error};
    }
    ObjectRead fromBackup = co_await readObjectOffThread(backup, maxBytes);
    if (!fromBackup.object) {
        AppLogger::error(kTagRecovery, "backup read failed path=" + backup + " for=" + file, fromBackup.error);
        co_return JsonObjectResult{std::nullopt, primary.error};
    }
    AppLogger::warn(kTagRecovery, "read recovered from backup path=" + file + " backup=" + backup + " reason=" + primary.error);
    const FileResult restored = co_await AtomicFileWriter::writeString(file, fromBackup.text, false);
    if (restored.ok)
        AppLogger::info(kTagRecovery, "restored file from backup path=" + file);
    else
        AppLogger::error(kTagRecovery, "backup read failed path=" + backup + " for=" + file, restored.error);
    // The backup's object is good whether or not the file could be rewritten from it.
    co_return JsonObjectResult{std::move(fromBackup.object), primary.error, std::move(fromBackup.text)};
}
