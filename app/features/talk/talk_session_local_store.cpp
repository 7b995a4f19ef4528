/*
 * Maps each talk to its own folder under the shop's "talk_sessions" folder and reads and writes
 * that folder's session.json and events.jsonl. Paths are built by coroutines in a chain: rootDir
 * resolves the shop folder, sessionDir adds the sanitised id, and fileIn adds the file name. Each
 * step can answer nullopt, and callers stop there. saveSession writes the record atomically and
 * only then stores its folder key under activePointerKey through SharedHelper, which
 * loadActiveSession reads back. Events are appended as one JSON line each, and loadEvents parses
 * them line by line, skipping lines it cannot read.
 */
#include "features/talk/talk_session_local_store.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/posix_io.h"
#include "commons/storage/safe_path.h"
#include "commons/storage/shared_helper.h"
#include "commons/storage/skip_lines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

// Holds the folder key (clientRequestId) of the last talk saved successfully, not its
// talk_session_id.
const QString TalkSessionLocalStore::activePointerKey = QStringLiteral("talk_session_active_id");

namespace {

const QString kTag = QStringLiteral("talk");

// A blank or whitespace-only value and the literal "nohave" both count as no value. The shop id
// and the stored active pointer are both checked this way.
bool isUnset(const QString &value) { return value.trimmed().isEmpty() || value == QLatin1String("nohave"); }

// The parameters are taken by value because a coroutine keeps them in its frame across the
// suspension, where references could dangle. A refusal by sessionDir or by SafePath::join gives
// nullopt.
QCoro::Task<std::optional<QString>> fileIn(QString id, QString shopId, QString name)
{
    QCoro::Task<std::optional<QString>> resolving = TalkSessionLocalStore::sessionDir(id, shopId);
    const std::optional<QString> dir = co_await std::move(resolving);
    if (!dir)
        co_return std::nullopt;
    co_return SafePath::join(*dir, name);
}

} // namespace

// An unset shop id resolves the signed-in shop's data folder; any other id resolves that shop's
// folder.
QCoro::Task<QString> TalkSessionLocalStore::rootDir(QString shopId)
{
    QCoro::Task<QString> resolving =
        isUnset(shopId) ? resolveShopDataDirectory() : resolveShopDataDirectoryFor(shopId);
    const QString shopDir = co_await std::move(resolving);
    const QString root = shopDir + QStringLiteral("/talk_sessions");
    // A failed creation is only logged. The path is still returned, so the failure shows up later
    // when a file under it is opened or written.
    if (!ensurePrivateDir(root))
        AppLogger::warn(kTag, QStringLiteral("talk_root_create_failed path=") + root);
    co_return root;
}

// Works per UTF-16 unit and keeps the length. For example, "a.b/č" becomes "a_b__". A character
// outside the BMP becomes two underscores.
QString TalkSessionLocalStore::safeId(const QString &id)
{
    QString safe = id;
    for (QChar &c : safe) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!plain)
            c = QLatin1Char('_');
    }
    return safe;
}

QCoro::Task<std::optional<QString>> TalkSessionLocalStore::sessionDir(QString id, QString shopId)
{
    // Refused before any folder is resolved. A non-empty id always gives a non-empty safeId, so
    // only this case is caught here.
    if (id.isEmpty()) {
        AppLogger::warn(kTag, QStringLiteral("session_id_refused reason=empty"));
        co_return std::nullopt;
    }
    QCoro::Task<QString> resolving = rootDir(shopId);
    const QString root = co_await std::move(resolving);
    const std::optional<QString> dir = SafePath::join(root, safeId(id));
    if (!dir) {
        // Logged with the raw id rather than the sanitised one, so the original value shows in the
        // log.
        AppLogger::warn(kTag, QStringLiteral("session_id_refused id=") + id);
        co_return std::nullopt;
    }
    // As in rootDir, a failed creation is only logged and the path is still handed back.
    if (!ensurePrivateDir(*dir))
        AppLogger::warn(kTag, QStringLiteral("session_dir_create_failed path=") + *dir);
    co_return dir;
}

QCoro::Task<std::optional<QString>> TalkSessionLocalStore::sessionFile(QString id, QString shopId)
{
    return fileIn(std::move(id), std::move(shopId), QStringLiteral("session.json"));
}

QCoro::Task<std::optional<QString>> TalkSessionLocalStore::eventsFile(QString id, QString shopId)
{
    return fileIn(std::move(id), std::move(shopId), QStringLiteral("events.jsonl"));
}

QCoro::Task<std::optional<QString>> TalkSessionLocalStore::audioPath(QString id, QString extension, QString shopId)
{
    // The extension is appended unchecked: "m4a" gives "audio.m4a". SafePath::join decides whether
    // the result is accepted.
    return fileIn(std::move(id), std::move(shopId), QStringLiteral("audio.") + extension);
}

QCoro::Task<FileResult> TalkSessionLocalStore::saveSession(TalkSession record)
{
    // The folder comes from clientRequestId rather than talkSessionId, so a record keeps the same
    // folder when the server replaces its talk_session_id.
    const QString key = folderKey(record);
    QCoro::Task<std::optional<QString>> resolving = sessionFile(key, record.shopId);
    const std::optional<QString> file = co_await std::move(resolving);
    // The code -1 marks a path that was refused, as opposed to an I/O error from the writer.
    if (!file)
        co_return FileResult::failure(QStringLiteral("refused talk id: ") + key, -1);
    QCoro::Task<FileResult> writing = AtomicFileWriter::writeString(*file, dumpJson(record.toJson()));
    const FileResult written = co_await std::move(writing);
    if (!written.ok)
        co_return written;
    // Runs only after a successful write. A failed save therefore leaves the pointer on whatever
    // talk it named before.
    SharedHelper::setValue(activePointerKey, key, QStringLiteral("string"));
    AppLogger::info(kTag, QStringLiteral("session_persisted id=") + record.talkSessionId + QStringLiteral(" status=") +
                              TalkSessionStatuses::name(record.status));
    co_return written;
}

// Runs synchronously with no coroutine, which is why the recovery scan can call it on a worker. A
// missing or blank file answers nullopt without a log; an unopenable, malformed or non-object file
// is logged.
std::optional<TalkSession> TalkSessionLocalStore::readSessionFile(const QString &path, const QString &id)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::error(kTag, QStringLiteral("session_load_failed id=") + id, file.errorString());
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<Json> json = parseJson(text);
    if (!json || !json->is_object()) {
        AppLogger::error(kTag, QStringLiteral("session_load_failed id=") + id,
                         json ? QStringLiteral("not an object") : QStringLiteral("malformed JSON"));
        return std::nullopt;
    }
    // Whatever TalkSession::fromJson makes of the object is returned as is, with no further checks
    // here.
    return TalkSession::fromJson(*json);
}

QCoro::Task<std::optional<TalkSession>> TalkSessionLocalStore::loadSession(QString id, QString shopId)
{
    QCoro::Task<std::optional<QString>> resolving = sessionFile(id, shopId);
    const std::optional<QString> path = co_await std::move(resolving);
    if (!path)
        co_return std::nullopt;
    co_return readSessionFile(*path, id);
}

QCoro::Task<std::optional<TalkSession>> TalkSessionLocalStore::loadActiveSession()
{
    const QString id = SharedHelper::getString(activePointerKey);
    if (isUnset(id))
        co_return std::nullopt;
    // The default shop id is used, so the pointed-to folder is always looked up under the
    // signed-in shop.
    QCoro::Task<std::optional<TalkSession>> loading = loadSession(id);
    co_return co_await std::move(loading);
}

void TalkSessionLocalStore::clearActivePointer() { SharedHelper::removeValue(activePointerKey); }

QCoro::Task<QStringList> TalkSessionLocalStore::listSessionIds(QString shopId)
{
    QCoro::Task<QString> resolving = rootDir(shopId);
    const QString root = co_await std::move(resolving);
    // These are folder names, meaning the safeId form of each key, not the raw ids.
    co_return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QCoro::Task<FileResult> TalkSessionLocalStore::appendEvents(TalkSession record, QList<TalkEvent> events)
{
    // An empty batch succeeds without resolving or creating the talk's folder.
    if (events.isEmpty())
        co_return FileResult::success();
    const QString key = folderKey(record);
    QCoro::Task<std::optional<QString>> resolving = eventsFile(key, record.shopId);
    const std::optional<QString> path = co_await std::move(resolving);
    if (!path)
        co_return FileResult::failure(QStringLiteral("refused talk id: ") + key, -1);
    QByteArray bytes;
    for (const TalkEvent &event : events)
        bytes += dumpJson(event.toJson()).toUtf8() + '\n';
    const int fd = openPrivateAppend(*path);
    if (fd < 0)
        co_return FileResult::failure(QString::fromLocal8Bit(std::strerror(errno)), errno);
    QFile file;
    // When open fails, QFile has not taken over the descriptor, so it is closed by hand here.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        co_return FileResult::failure(file.errorString(), int(file.error()));
    }
    // A short write counts as a failure. Any torn last line left in the file is later skipped by
    // loadEvents as malformed JSON.
    const bool written = file.write(bytes) == bytes.size();
    const bool flushed = file.flush();
    // The error text is captured before close, while it still describes the failed write or flush.
    const QString error = file.errorString();
    file.close();
    if (!written || !flushed)
        co_return FileResult::failure(error, -1);
    AppLogger::info(kTag, QStringLiteral("event_batch_persisted id=") + record.talkSessionId + QStringLiteral(" count=") +
                              QString::number(events.size()));
    co_return FileResult::success();
}

QCoro::Task<QList<TalkEvent>> TalkSessionLocalStore::loadEvents(QString id, QString shopId)
{
    QList<TalkEvent> events;
    QCoro::Task<std::optional<QString>> resolving = eventsFile(id, shopId);
    const std::optional<QString> path = co_await std::move(resolving);
    // A refused path or a missing file gives an empty list without a log, so a talk with no events
    // yet reads as empty.
    if (!path || !QFileInfo::exists(*path))
        co_return events;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::warn(kTag, QStringLiteral("event_line_skip id=") + id + QStringLiteral(" err=") + file.errorString());
        co_return events;
    }
    // The split leaves an empty piece after the final newline. That piece, and any blank line, is
    // dropped by the empty check below.
    const QList<QByteArray> lines = file.readAll().split('\n');
    SkipLines skipped(kTag, QStringLiteral("event_line_skip_more"));
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        const std::optional<Json> json = parseJson(line);
        if (!json || !json->is_object()) {
            // The message is passed as a callable, so the string is built only when SkipLines
            // invokes it.
            skipped.warn([&] {
                return QStringLiteral("event_line_skip id=") + id + QStringLiteral(" err=")
                       + (json ? QStringLiteral("not an object") : QStringLiteral("malformed JSON"));
            });
            continue;
        }
        events.append(TalkEvent::fromJson(*json));
    }
    co_return events;
}
