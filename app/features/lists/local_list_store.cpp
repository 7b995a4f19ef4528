/*
 * Keeps a shop's selection lists as one JSON array in a file under the shop's data directory;
 * records made here hold an id, a name, a collectId and a details array of work ids. Every
 * operation first takes the file's turn in FileTurns. readLists then restores the file from its
 * .bak copy when the file is missing or blank, and sets bytes that are not UTF-8 aside when a
 * backup exists. Changes run on a copy and are written through AtomicFileWriter only when they
 * succeed; the LocalListResult status picks the message the user sees.
 */
#include "features/lists/local_list_store.h"

#include "commons/storage/posix_io.h"
#include "commons/async_completer.h"
#include "commons/event_bus.h"
#include "commons/shown_text.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/atomic_file_writer.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "commons/storage/safe_path.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUtf8StringView>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

using Status = LocalListResult::Status;

const QString kTag = QStringLiteral("qingdan");

// ---- one operation at a time per file ----

// The operations on one file form a queue: each waits for the one started before it to finish,
// so no change is computed from a copy that another change is about to replace.
class FileTurns final
{
public:
    using Done = std::shared_ptr<AsyncCompleter<bool>>;

    // Ends the turn when it goes, however the operation ends.
    class Turn final
    {
    public:
        Turn(QString key, Done done) : _key(std::move(key)), _done(std::move(done)) {}
        // Completing the completer lets the next queued operation go on. The map entry is erased
        // only while it is still this turn's, so an operation queued behind keeps its place: with
        // A running and B queued, the tail is B's, and A's end leaves it there.
        ~Turn()
        {
            _done->complete(true);
            auto &tails = FileTurns::tails();
            const auto it = tails.find(_key);
            if (it != tails.end() && it.value() == _done)
                tails.erase(it);
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        QString _key;
        Done _done;
    };

    static QCoro::Task<std::unique_ptr<Turn>> take(QString file)
    {
        // The key is the absolute path, so two spellings of the same file share one queue.
        const QString key = QFileInfo(file).absoluteFilePath();
        Done mine = AsyncCompleter<bool>::create();
        Done previous = tails().value(key);
        // The new completer becomes the tail before any waiting, so operations queue in the order
        // they call take, and each waits only on the one just before it.
        tails().insert(key, mine);
        // The turn exists before the wait, so its destructor completes this completer however the
        // coroutine frame ends, and the operations queued behind are released even then.
        auto turn = std::make_unique<Turn>(key, mine);
        if (previous && !previous->isCompleted()) {
            auto waiting = previous->wait();
            co_await waiting;
        }
        co_return turn;
    }

private:
    // One map is shared by all store objects, and it holds only files with an operation running or
    // queued.
    static QHash<QString, Done> &tails()
    {
        static QHash<QString, Done> map;
        return map;
    }
};

// ---- reading ----

struct Bytes
{
    bool ok = false;
    QByteArray bytes;
    QString error;
};

QCoro::Task<Bytes> readBytes(QString path)
{
    // This runs on a thread-pool thread; on failure the open or read error text comes back instead
    // of the bytes.
    QFuture<Bytes> reading = QtConcurrent::run([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Bytes{false, {}, file.errorString()};
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Bytes{false, {}, file.errorString()};
        return Bytes{true, std::move(bytes), {}};
    });
    Bytes read = co_await reading;
    co_return read;
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // The decode is strict: any invalid sequence gives nullopt instead of replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<bool> writeBytes(QString path, QByteArray bytes)
{
    QFuture<bool> writing = QtConcurrent::run([path, bytes] {
        // QSaveFile writes beside the target and replaces it only on commit; the chain stops at
        // the first failure, and a short write counts as one.
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.setPermissions(kOwnerOnlyFile)
               && file.write(bytes) == bytes.size() && file.commit();
    });
    const bool written = co_await writing;
    co_return written;
}

struct Read
{
    Status status = Status::Ok;
    // The default, Ok with no lists, is what a missing or blank file reads as.
    Json lists = Json::array();
    QString error;
};

Read damaged(const QString &file, const QString &error)
{
    AppLogger::warn(kTag, "collect_damaged path=" + file + " error=" + error);
    return Read{Status::Damaged, Json::array(), error};
}

Read decoded(const QString &file, std::optional<Json> value)
{
    if (!value)
        return damaged(file, QStringLiteral("invalid JSON"));
    if (!value->is_array())
        return damaged(file, QStringLiteral("not a JSON array"));
    return Read{Status::Ok, std::move(*value), {}};
}

QCoro::Task<Read> decodeLists(QString file, QString text)
{
    // Blank text means no lists, not damage.
    if (text.trimmed().isEmpty())
        co_return Read{};
    std::optional<Json> value = co_await decodeJsonOffMainThreadIfLarge(text);
    co_return decoded(file, std::move(value));
}

// Nothing but blanks (a text that starts with anything else is judged by its first character).
bool isBlank(const QByteArray &bytes)
{
    const auto first = std::find_if(bytes.begin(), bytes.end(), [](char c) { return !QChar::isSpace(uchar(c)); });
    // No bytes, or only bytes that QChar::isSpace accepts, is blank. When the first other byte is
    // 0x80 or more, it may begin a multi-byte blank, so only then is the whole text decoded and
    // trimmed. Any other first byte, such as the [ of an array, means the text is not blank.
    return first == bytes.end() || (uchar(*first) >= 0x80 && QString::fromUtf8(bytes).trimmed().isEmpty());
}

// The common case in one worker turn: the file read, checked as text and decoded where it was
// read, so a file of megabytes is neither converted, copied nor let go of on the UI thread. Any
// other outcome goes the way of the reads below.
struct FirstRead
{
    enum class Outcome { Decoded, Unreadable, NotText, Blank };
    Outcome outcome = Outcome::Decoded;
    std::optional<Json> value; // Decoded: the decoded text (nullopt when it is no JSON)
    QByteArray bytes;          // NotText: the bytes, to be kept aside
};

QCoro::Task<std::shared_ptr<FirstRead>> readFirst(QString file)
{
    // The checks go from cheapest to costliest: open, read, UTF-8 validity, blankness, and only
    // then the parse.
    QFuture<std::shared_ptr<FirstRead>> reading = QtConcurrent::run([file] {
        auto first = std::make_shared<FirstRead>();
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            first->outcome = FirstRead::Outcome::Unreadable;
            return first;
        }
        QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError) {
            first->outcome = FirstRead::Outcome::Unreadable;
        } else if (!QUtf8StringView(bytes).isValidUtf8()) {
            first->outcome = FirstRead::Outcome::NotText;
            first->bytes = std::move(bytes);
        } else if (isBlank(bytes)) {
            first->outcome = FirstRead::Outcome::Blank;
        } else {
            first->value = parseJson(bytes);
        }
        return first;
    });
    co_return co_await reading;
}

// The backup's text when it holds at least one list.
QCoro::Task<std::optional<QString>> backupWithLists(QString file)
{
    // The backup sits beside the file under the same name with .bak appended.
    const QString backup = file + ".bak";
    if (!QFileInfo::exists(backup))
        co_return std::nullopt;
    const Bytes read = co_await readBytes(backup);
    if (!read.ok)
        co_return std::nullopt;
    std::optional<QString> text = utf8Text(read.bytes);
    if (!text)
        co_return std::nullopt;
    const std::optional<Json> value = co_await decodeJsonOffMainThreadIfLarge(*text);
    // Only a non-empty array counts; a backup that is empty, not an array or not JSON restores
    // nothing.
    if (!value || !value->is_array() || value->empty())
        co_return std::nullopt;
    co_return text;
}

// A missing or empty file whose backup still holds lists lost them by accident (a crash, a
// copy gone wrong): the backup comes back, so the next save cannot overwrite it with "no lists".
QCoro::Task<std::optional<Read>> restoreFromBackup(QString file, QString reason)
{
    const std::optional<QString> text = co_await backupWithLists(file);
    if (!text)
        co_return std::nullopt;
    // The backup's text is written back before it is decoded. If that write fails, the result is
    // SaveFailed with no lists, so no change is applied over it.
    const FileResult restored = co_await AtomicFileWriter::writeString(file, *text, false);
    if (!restored.ok) {
        AppLogger::warn(kTag, "collect_restore_failed path=" + file + " error=" + restored.error);
        co_return Read{Status::SaveFailed, Json::array(), restored.error};
    }
    AppLogger::warn(kTag, "collect_restored_from_backup path=" + file + " reason=" + reason);
    // Decoding the very text just written keeps the returned lists equal to the file.
    Read read = co_await decodeLists(file, *text);
    co_return read;
}

// Bytes that are not text go the backup's way, but only once they are kept aside: they may be
// the only copy of the newest lists.
QCoro::Task<Read> readThroughBackup(QString file, std::optional<QByteArray> brokenBytes)
{
    // Bytes are set aside only when a backup exists, in a new file whose name ends in the current
    // milliseconds; if that write fails, the read stops as Damaged before the backup is touched.
    if (brokenBytes && QFileInfo::exists(file + ".bak")) {
        const QString kept = file + ".broken-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        const bool keptAside = co_await writeBytes(kept, *brokenBytes);
        if (!keptAside)
            co_return damaged(file, "could not keep the unreadable file as " + kept);
        AppLogger::warn(kTag, "collect_broken_kept path=" + file + " copy=" + kept);
    }
    // A failure of RecoveryFileReader is reported as Damaged with its error text.
    const TextResult read = co_await RecoveryFileReader::readTextWithBackup(file);
    if (!read.ok)
        co_return damaged(file, "unreadable: " + read.error);
    Read decoded = co_await decodeLists(file, read.text);
    co_return decoded;
}

// Reads the lists. With createIfMissing, a missing file (that is not restored from its backup)
// is created empty first.
QCoro::Task<Read> readLists(QString file, bool createIfMissing)
{
    // A missing file tries its backup first. Only when nothing is restored and the caller asks for
    // it, as createList does, is an empty file made.
    if (!QFileInfo::exists(file)) {
        std::optional<Read> restored = co_await restoreFromBackup(file, QStringLiteral("missing"));
        if (restored)
            co_return std::move(*restored);
        if (createIfMissing) {
            // Empty text is written here, which later reads as blank, that is, no lists.
            const FileResult created = co_await AtomicFileWriter::writeString(file, QString(), false);
            if (!created.ok) {
                AppLogger::warn(kTag, "collect_save_failed path=" + file + " error=" + created.error);
                co_return Read{Status::SaveFailed, Json::array(), created.error};
            }
        }
        co_return Read{};
    }
    const std::shared_ptr<FirstRead> first = co_await readFirst(file);
    switch (first->outcome) {
    case FirstRead::Outcome::Unreadable: {
        // Nothing was read, so nothing is set aside.
        Read read = co_await readThroughBackup(file, std::nullopt);
        co_return read;
    }
    case FirstRead::Outcome::NotText: {
        Read read = co_await readThroughBackup(file, std::move(first->bytes));
        co_return read;
    }
    // A blank file is treated like a missing one, except that it already exists and so is never
    // created.
    case FirstRead::Outcome::Blank: {
        std::optional<Read> restored = co_await restoreFromBackup(file, QStringLiteral("empty"));
        if (restored)
            co_return std::move(*restored);
        co_return Read{};
    }
    case FirstRead::Outcome::Decoded:
        break;
    }
    // Text that is not JSON, or not an array, is Damaged here; the backup is not tried.
    co_return decoded(file, std::move(first->value));
}

// ---- matching ----

bool hasId(const Json &record, const QString &id)
{
    // Records that are not objects never match, so any stray entry is passed over.
    if (!record.is_object())
        return false;
    const auto it = record.find("id");
    // idText gives nullopt for a value it refuses, and nullopt never equals an id, so such a
    // record matches no id.
    return it != record.end() && LocalListStore::idText(*it) == id;
}

// Entries are compared through idText, so an entry it refuses never matches.
bool holdsWork(const Json &details, const QString &workId)
{
    for (const Json &entry : details) {
        if (LocalListStore::idText(entry) == workId)
            return true;
    }
    return false;
}

// ---- changing ----

// Applies a change to the lists just read; returns false when the lists cannot take it (the
// error names why), and then nothing is written.
using Change = std::function<bool(Json &lists, LocalListResult &result)>;

LocalListResult resultOf(Read read)
{
    LocalListResult result;
    result.status = read.status;
    result.lists = std::move(read.lists);
    result.error = std::move(read.error);
    return result;
}

QCoro::Task<LocalListResult> readOnly(QString file)
{
    auto turn = co_await FileTurns::take(file);
    Read read = co_await readLists(file, false);
    co_return resultOf(std::move(read));
}

QCoro::Task<LocalListResult> readChangeWrite(QString file, bool createIfMissing, Change change)
{
    auto turn = co_await FileTurns::take(file);
    Read read = co_await readLists(file, createIfMissing);
    // The change works on a copy, so when it is refused or the write fails, result still holds the
    // lists as read.
    Json lists = read.lists;
    LocalListResult result = resultOf(std::move(read));
    // A read that is Damaged or SaveFailed stops here, and nothing is changed or written.
    if (!result.ok())
        co_return result;
    if (!change(lists, result)) {
        // A refused change is reported as Damaged, with the error the change set.
        result.status = Status::Damaged;
        AppLogger::warn(kTag, "collect_change_refused path=" + file + " error=" + result.error);
        co_return result;
    }
    const FileResult written = co_await AtomicFileWriter::writeString(file, dumpJson(lists));
    if (!written.ok) {
        AppLogger::warn(kTag, "collect_save_failed path=" + file + " error=" + written.error);
        result.status = Status::SaveFailed;
        result.error = written.error;
        co_return result;
    }
    // Only after the write succeeds does the result show the changed lists.
    result.lists = std::move(lists);
    co_return result;
}

QString newListId(const Json &lists)
{
    // The id is the current milliseconds, raised by one until no record holds it: at 1000, with
    // "1000" taken, the id is "1001".
    qint64 ms = QDateTime::currentMSecsSinceEpoch();
    for (;;) {
        const QString id = QString::number(ms);
        const bool taken = std::any_of(lists.begin(), lists.end(), [&](const Json &r) { return hasId(r, id); });
        if (!taken)
            return id;
        ++ms;
    }
}

QCoro::Task<LocalListResult> createIn(QString file, QString name)
{
    // The new record goes to the front with an empty collectId and no works, and its id is handed
    // back in newId.
    const Change insertFirst = [name](Json &lists, LocalListResult &r) {
        r.newId = newListId(lists);
        Json record = Json::object();
        record["id"] = toStd(r.newId);
        record["name"] = toStd(name);
        record["collectId"] = "";
        record["details"] = Json::array();
        lists.insert(lists.begin(), std::move(record));
        return true;
    };
    LocalListResult result = co_await readChangeWrite(file, true, insertFirst);
    // The event is sent only after the record has been written.
    if (result.ok())
        EventBus::instance().emit(QStringLiteral("addCollect"), Json("test"));
    co_return result;
}

QCoro::Task<LocalListResult> showIn(QString file, QString listId)
{
    LocalListResult result = co_await readOnly(file);
    if (!result.ok())
        co_return result;
    // The search runs from the end, so with duplicate ids the last record wins; details is set
    // only when that record's details is an array.
    for (auto it = result.lists.rbegin(); it != result.lists.rend(); ++it) {
        if (!hasId(*it, listId))
            continue;
        const auto details = it->find("details");
        if (details != it->end() && details->is_array())
            result.details = *details;
        break;
    }
    co_return result;
}

QCoro::Task<LocalListResult> findIn(QString file, QString listId)
{
    LocalListResult result = co_await readOnly(file);
    if (!result.ok())
        co_return result;
    // Unlike showIn, this takes the first record with the id.
    const auto found = std::find_if(result.lists.begin(), result.lists.end(), [&](const Json &r) { return hasId(r, listId); });
    if (found != result.lists.end())
        result.list = *found;
    co_return result;
}

} // namespace

const QString LocalListStore::kFileName = QStringLiteral("-collect.dat");
const QString LocalListStore::kDamagedMessage = QStringLiteral("清单文件已损坏，未做任何修改");
const QString LocalListStore::kSaveFailedMessage = QStringLiteral("清单保存失败，请重试");

QString LocalListResult::userMessage() const
{
    switch (status) {
    case Status::Ok:
        return {};
    case Status::Damaged:
        return LocalListStore::kDamagedMessage;
    case Status::SaveFailed:
        return LocalListStore::kSaveFailedMessage;
    }
    return {};
}

// The file path joins the shop directory and kFileName with a slash.
LocalListStore::LocalListStore(QString shopDir) : _file(shopDir + u'/' + kFileName) {}

QCoro::Task<LocalListStore> LocalListStore::forCurrentShop()
{
    const QString shopDir = co_await resolveShopDataDirectory();
    co_return LocalListStore(shopDir);
}

std::optional<QString> LocalListStore::idText(const Json &value)
{
    // Numbers become text through jsonText; a value that is neither a number nor a string is no
    // id.
    if (value.is_number())
        return jsonText(value);
    if (!value.is_string())
        return std::nullopt;
    // A text that cannot be a name is no id; one of megabytes is refused before it is converted.
    const std::string &utf8 = value.get_ref<const std::string &>();
    if (qsizetype(utf8.size()) > SafePath::kMaxNameBytes)
        return std::nullopt;
    QString text = QString::fromStdString(utf8);
    if (!SafePath::isSafeName(text))
        return std::nullopt;
    return text;
}

bool LocalListStore::isShareId(const Json &value)
{
    // Any number, or any string except the empty one, is taken as a share id.
    return value.is_number() || (value.is_string() && !value.get_ref<const std::string &>().empty());
}

QCoro::Task<LocalListResult> LocalListStore::createList(QString name) const { return createIn(_file, name); }

QCoro::Task<LocalListResult> LocalListStore::loadLists() const { return readOnly(_file); }

QCoro::Task<LocalListResult> LocalListStore::addWork(QString listId, QString workId) const
{
    // Only the first record with the id takes the work, and only when it does not hold it yet; a
    // missing details is made an array first. When no record has the id, the change still succeeds
    // and the file is rewritten unchanged.
    return readChangeWrite(_file, false, [listId, workId](Json &lists, LocalListResult &r) {
        for (Json &record : lists) {
            if (!hasId(record, listId))
                continue;
            if (!record.contains("details"))
                record["details"] = Json::array();
            Json &details = record["details"];
            if (!details.is_array()) {
                r.error = "details of list " + listId + " is not an array";
                return false;
            }
            if (!holdsWork(details, workId))
                details.push_back(toStd(workId));
            break;
        }
        return true;
    });
}

QCoro::Task<LocalListResult> LocalListStore::deleteList(QString listId) const
{
    // Every record with the id is removed, while records that are not objects stay; an unknown id
    // rewrites the file unchanged.
    return readChangeWrite(_file, false, [listId](Json &lists, LocalListResult &) {
        Json kept = Json::array();
        for (Json &record : lists) {
            if (!hasId(record, listId))
                kept.push_back(std::move(record));
        }
        lists = std::move(kept);
        return true;
    });
}

QCoro::Task<LocalListResult> LocalListStore::storeShareId(QString listId, Json shareId) const
{
    // An unusable share id writes nothing; the lists are read and returned instead.
    if (!isShareId(shareId)) {
        // What the server sent instead may be of megabytes: the line shows its start.
        AppLogger::warn(kTag, "collect_share_id_ignored path=" + _file + " id=" + shownText(dumpJson(shareId)));
        return readOnly(_file);
    }
    return readChangeWrite(_file, false, [listId, shareId](Json &lists, LocalListResult &) {
        for (Json &record : lists) {
            if (hasId(record, listId)) {
                // Only the first record with the id takes the share id.
                record["collectId"] = shareId;
                break;
            }
        }
        return true;
    });
}

QCoro::Task<LocalListResult> LocalListStore::showList(QString listId) const { return showIn(_file, listId); }

QCoro::Task<LocalListResult> LocalListStore::findList(QString listId) const { return findIn(_file, listId); }

QCoro::Task<LocalListResult> LocalListStore::removeWork(QString listId, QString workId) const
{
    // Unlike addWork, this goes through every record with the id, skips those without details, and
    // drops every entry equal to the work id.
    return readChangeWrite(_file, false, [listId, workId](Json &lists, LocalListResult &r) {
        for (Json &record : lists) {
            if (!hasId(record, listId) || !record.contains("details"))
                continue;
            Json &details = record["details"];
            if (!details.is_array()) {
                r.error = "details of list " + listId + " is not an array";
                return false;
            }
            Json kept = Json::array();
            for (Json &entry : details) {
                if (idText(entry) != workId)
                    kept.push_back(std::move(entry));
            }
            details = std::move(kept);
        }
        return true;
    });
}
