/*
 * Builds the list screen's items and the details screen's cards by matching list entries against
 * the works index in the shop folder. withWorksIndex first tries one worker pass that reads,
 * checks and parses the file and runs the caller's build on it. Only when the file cannot be
 * opened or read, or is not valid UTF-8, does it fall back to readWorksIndex, which reads through
 * the backup, and then decode and build on a second worker. Both builds map works by id with
 * indexWorks, look each entry up with workFor, and take cover names from coverOf.
 */
#include "screens/qingDan/qing_list_data.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/recovery_file_reader.h"
#include "screens/artWork/artwork_cover_helpers.h"
#include "screens/qingDan/local_list_store.h"
#include "sync/media_naming.h"

#include <QFile>
#include <QFileInfo>
#include <QUtf8StringView>
#include <functional>
#include <string>
#include <unordered_map>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTag = QStringLiteral("qingdan");

// An id as the lists compare it (text, or a number in its JSON spelling), kept in UTF-8: the
// index holds thousands of works, and this is the same rule as LocalListStore::idText without a
// conversion per work.
std::optional<std::string> idKey(const Json &value)
{
    // A string id and a number id compare equal when they spell the same: the string "12" and the
    // number 12 both give the key "12".
    if (value.is_string())
        return value.get_ref<const std::string &>();
    if (value.is_number())
        return value.dump();
    // Null, booleans, arrays and objects give no key, so such ids are never indexed and never
    // match.
    return std::nullopt;
}

using WorksById = std::unordered_map<std::string, const Json *>;

// The first work of the index for each id.
WorksById indexWorks(const Json &works)
{
    WorksById byId;
    // A non-array index gives an empty map, so every later lookup misses and lists show without
    // covers.
    if (!works.is_array())
        return byId;
    byId.reserve(works.size());
    for (const Json &work : works) {
        if (!work.is_object())
            continue;
        const auto id = work.find("id");
        if (id == work.end())
            continue;
        if (std::optional<std::string> key = idKey(*id))
            byId.emplace(std::move(*key), &work); // keeps the first of an id
    }
    return byId;
}

Json decodeIndex(const QString &text)
{
    // A blank file is an empty index and is not logged.
    if (text.trimmed().isEmpty())
        return Json::array();
    std::optional<Json> value = parseJson(text);
    // Text that does not parse, or is not an array, is logged and treated as empty rather than
    // failing the load.
    if (!value || !value->is_array()) {
        AppLogger::warn(kTag, QStringLiteral("works_index_unreadable file=-6images.dat"));
        return Json::array();
    }
    return std::move(*value);
}

// The index's work for a list entry, or null (entries that are no text or number match nothing).
const Json *workFor(const WorksById &byId, const Json &entry)
{
    const std::optional<std::string> key = idKey(entry);
    if (!key)
        return nullptr;
    const auto found = byId.find(*key);
    return found == byId.end() ? nullptr : found->second;
}

struct Cover
{
    QString url;
    QString urlYuan;
    // Left null: a card looks its cover file up when it is built, so a load costs no file check
    // per list or work and only the cards in view look at the disk.
    Json thumb;
};

Cover coverOf(const Json &work, const QString &variantKey)
{
    const QString name = jsonString(work, "name");
    const QString variant = jsonString(work, variantKey.toUtf8().constData());
    Cover cover;
    // The cover uses the work's variant field when it is non-empty and falls back to the name,
    // while urlYuan always uses the name. With an empty variant, both hold the same text.
    cover.url = MediaNaming::kPrefix1000 + (variant.isEmpty() ? name : variant);
    cover.urlYuan = MediaNaming::kPrefix1000 + name;
    return cover;
}

struct FastIndex
{
    bool needsRecovery = false;
    Json result;
};

// The common case in one worker turn: the index read as bytes, decoded straight from them and
// handed to build. Only a file that cannot be read as text goes the backup-aware way.
FastIndex buildFromFile(const QString &path, const std::function<Json(const Json &)> &build)
{
    // No file at all means an empty index, built on the fast path without recovery.
    if (!QFileInfo::exists(path))
        return {false, build(Json::array())};
    QFile file(path);
    // An open failure, a read error or bytes that are not valid UTF-8 set needsRecovery with an
    // empty result, so the caller retries through the backup.
    if (!file.open(QIODevice::ReadOnly))
        return {true, {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || !QUtf8StringView(bytes).isValidUtf8())
        return {true, {}};
    // Whitespace-only bytes build from an empty index, like a missing file.
    if (bytes.trimmed().isEmpty())
        return {false, build(Json::array())};
    std::optional<Json> works = parseJson(bytes);
    // A file that reads but does not parse is not recovered from the backup; it is logged and
    // built as empty.
    if (!works || !works->is_array()) {
        AppLogger::warn(kTag, "works_index_unreadable path=" + path + " error=not a JSON array");
        return {false, build(Json::array())};
    }
    return {false, build(*works)};
}

QCoro::Task<Json> withWorksIndex(QString shopDir, std::function<Json(const Json &)> build)
{
    const QString path = shopDir + u'/' + QingListData::kWorksIndexFile;
    // path and build are captured by value, so the worker holds its own copies while this
    // coroutine is suspended.
    QFuture<FastIndex> fast = QtConcurrent::run([path, build] { return buildFromFile(path, build); });
    FastIndex done = co_await fast;
    if (!done.needsRecovery)
        co_return std::move(done.result);
    // On the slow path, an empty text from readWorksIndex decodes to an empty array, so the build
    // still runs.
    const QString text = co_await QingListData::readWorksIndex(shopDir);
    QFuture<Json> slow = QtConcurrent::run([text, build] { return build(decodeIndex(text)); });
    Json result = co_await slow;
    co_return result;
}

} // namespace

QCoro::Task<QString> QingListData::readWorksIndex(QString shopDir)
{
    const QString path = shopDir + u'/' + kWorksIndexFile;
    // An empty shop folder or a missing file gives "" without any log line.
    if (shopDir.isEmpty() || !QFileInfo::exists(path))
        co_return QString();
    const TextResult read = co_await RecoveryFileReader::readTextWithBackup(path);
    if (!read.ok) {
        AppLogger::warn(kTag, "works_index_unreadable path=" + path + " error=" + read.error);
        co_return QString();
    }
    co_return read.text;
}

Json QingListData::listItems(const Json &lists, const Json &works, const QString &variantKey)
{
    const WorksById byId = indexWorks(works);
    Json items = Json::array();
    if (!lists.is_array())
        return items;
    for (const Json &record : lists) {
        if (!record.is_object()) {
            items.push_back(record);
            continue;
        }
        Json item = record;
        // Every record first gets blank cover fields, so a list whose details match nothing in the
        // index still has them.
        item["url"] = "";
        item["urlYuan"] = "";
        item["zuopinId"] = "";
        item["_thumb"] = Json();
        const auto details = record.find("details");
        if (details != record.end() && details->is_array()) {
            // The first detail entry found in the index becomes the list's cover. Entries the
            // index lacks are skipped, and the loop stops at the first match.
            for (const Json &entry : *details) {
                const Json *found = workFor(byId, entry);
                if (!found)
                    continue;
                const Json &work = *found;
                const Cover cover = coverOf(work, variantKey);
                item["url"] = toStd(cover.url);
                item["urlYuan"] = toStd(cover.urlYuan);
                // zuopinId is copied from the index's id as it is, so it may be a number or a
                // string.
                item["zuopinId"] = work["id"];
                item["_thumb"] = cover.thumb;
                break;
            }
        }
        item["isShow"] = false;
        item["codeImg"] = "";
        items.push_back(std::move(item));
    }
    return items;
}

Json QingListData::detailCards(const Json &details, const Json &works, const QString &variantKey)
{
    const WorksById byId = indexWorks(works);
    Json cards = Json::array();
    if (!details.is_array())
        return cards;
    for (const Json &entry : details) {
        const Json *found = workFor(byId, entry);
        if (!found)
            continue;
        const Json &work = *found;
        const Cover cover = coverOf(work, variantKey);
        Json card = Json::object();
        // The card keeps the entry as it appears in details, not the index's spelling of the id.
        card["id"] = entry;
        // A work without a title gets an empty title rather than null.
        card["title"] = work.contains("title") ? work["title"] : Json("");
        card["url"] = toStd(cover.url);
        card["urlYuan"] = toStd(cover.urlYuan);
        card["_thumb"] = cover.thumb;
        cards.push_back(std::move(card));
    }
    return cards;
}

QCoro::Task<Json> QingListData::loadListItems(Json lists, QString shopDir, QString variantKey)
{
    // The lists are moved into the build, and variantKey is copied, so the build owns its inputs
    // on whichever path runs it.
    auto build = [lists = std::move(lists), variantKey](const Json &works) {
        return listItems(lists, works, variantKey);
    };
    Json items = co_await withWorksIndex(shopDir, build);
    co_return items;
}

QCoro::Task<Json> QingListData::loadDetailCards(Json details, QString shopDir, QString variantKey)
{
    auto build = [details = std::move(details), variantKey](const Json &works) {
        return detailCards(details, works, variantKey);
    };
    Json cards = co_await withWorksIndex(shopDir, build);
    co_return cards;
}

QString QingListData::countedTitle(const Json &item)
{
    const QString name = jsonString(item, "name");
    std::size_t count = 0;
    if (item.is_object()) {
        const auto details = item.find("details");
        // For example, name "A" with three details gives "A(3)". A record without a details array
        // counts 0.
        if (details != item.end() && details->is_array())
            count = details->size();
    }
    return name + u'(' + QString::number(count) + u')';
}
