#include "features/lists/qing_list_data.h"

#include "commons/release_off_thread.h"
#include "commons/shown_text.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/recovery_file_reader.h"
#include "commons/storage/skip_lines.h"
#include "features/lists/local_list_store.h"
#include "features/works/artwork_cover_helpers.h"
#include "sync/media_naming.h"

#include <QFile>
#include <QFileInfo>
#include <QUtf8StringView>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <utility>

namespace {

const QString kTag = QStringLiteral("qingdan");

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
    cover.url = MediaNaming::kPrefix1000 + (variant.isEmpty() ? name : variant);
    cover.urlYuan = MediaNaming::kPrefix1000 + name;
    return cover;
}

// The common case in one worker turn: the index read as bytes and decoded straight from them.
// Null: the file cannot be used as read and goes the backup-aware way.
QingListData::SharedIndex readFast(const QString &path, const QString &variantKey)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QFileInfo::exists(path + QStringLiteral(".bak")) ? nullptr : std::make_shared<const QingWorksIndex>();
    QFile file(path);
    if (!RecoveryFileReader::isPlainFile(path) || !file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || !QUtf8StringView(bytes).isValidUtf8())
        return nullptr;
    std::optional<QingWorksIndex> index = QingWorksIndex::decode(bytes, variantKey);
    if (!index)
        return nullptr;
    return std::make_shared<const QingWorksIndex>(std::move(*index));
}

// Set on an item whose name is held cut; a record of the file never brings it along.
constexpr const char *kNameCutKey = "_nameCut";

// A name longer than anything shows is held cut, so that the cards copy and lay out no megabytes;
// the whole name is let go of on a pool thread.
void holdNameCut(Json &item)
{
    item.erase(kNameCutKey);
    const auto name = item.find("name");
    if (name == item.end() || !name->is_string() || qsizetype(name->get_ref<const std::string &>().size()) <= kShownTextMaxChars)
        return;
    bool cut = false;
    QString shown = shownJsonText(*name, kShownTextMaxChars, &cut);
    if (!cut)
        return;
    Json whole = std::exchange(*name, Json(toStd(shown)));
    releaseOffThread(std::move(whole));
    item[kNameCutKey] = true;
}

} // namespace

bool QingListData::hasUsableId(const Json &list)
{
    // A list without an id is shown as before.
    const auto id = list.find("id");
    return id == list.end() || LocalListStore::idText(*id).has_value();
}

bool QingListData::takesWorks(const Json &list)
{
    return list.contains("id") && hasUsableId(list);
}

QingListData::IndexReading QingListData::startIndexRead(QString shopDir, QString variantKey)
{
    const QString path = shopDir + u'/' + kWorksIndexFile;
    return QtConcurrent::run([path, variantKey] { return readFast(path, variantKey); });
}

QCoro::Task<QingListData::SharedIndex> QingListData::indexOf(IndexReading reading, QString shopDir, QString variantKey)
{
    SharedIndex fast = co_await reading;
    if (fast)
        co_return fast;
    const QString path = shopDir + u'/' + kWorksIndexFile;
    QCoro::Task<JsonFileResult> recovering = RecoveryFileReader::readJsonWithBackup(path, &RecoveryFileReader::isList);
    JsonFileResult read = co_await std::move(recovering);
    if (!read.value) {
        // An emptied index with nothing behind it holds no works; anything else is damage.
        if (RecoveryFileReader::isPlainFile(path) && QFileInfo(path).size() == 0)
            co_return std::make_shared<const QingWorksIndex>();
        AppLogger::warn(kTag, "works_index_unreadable path=" + path + " error=" + read.error);
        co_return SharedIndex();
    }
    auto works = std::make_shared<Json>(std::move(*read.value));
    QFuture<SharedIndex> indexing = QtConcurrent::run([works] {
        auto index = std::make_shared<const QingWorksIndex>(QingWorksIndex::of(*works));
        // The works are let go of here too, not on the UI thread.
        works->clear();
        return index;
    });
    SharedIndex index = co_await indexing;
    co_return index;
}

Json QingListData::listItems(Json lists, const QingWorksIndex &index, const QString &variantKey)
{
    Json items = Json::array();
    if (!lists.is_array())
        return items;
    SkipLines skipped(kTag, QStringLiteral("collect_list_skipped_more"));
    for (std::size_t at = 0; at < lists.size(); ++at) {
        Json &record = lists[at];
        if (!record.is_object()) {
            items.push_back(std::move(record));
            continue;
        }
        if (!hasUsableId(record)) {
            skipped.warn([&] { return QStringLiteral("collect_list_skipped index=%1 reason=unusable_id").arg(at); });
            releaseOffThread(std::move(record));
            continue;
        }
        Json item = std::move(record);
        holdNameCut(item);
        item["url"] = "";
        item["urlYuan"] = "";
        item["zuopinId"] = "";
        item["_thumb"] = Json();
        const auto details = item.find("details");
        if (details != item.end() && details->is_array()) {
            for (const Json &entry : *details) {
                const Json *found = index.workFor(entry);
                if (!found)
                    continue;
                const Json &work = *found;
                const Cover cover = coverOf(work, variantKey);
                item["url"] = toStd(cover.url);
                item["urlYuan"] = toStd(cover.urlYuan);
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

Json QingListData::listItems(const Json &lists, const Json &works, const QString &variantKey)
{
    return listItems(Json(lists), QingWorksIndex::of(works), variantKey);
}

Json QingListData::detailCards(const Json &details, const QingWorksIndex &index, const QString &variantKey)
{
    Json cards = Json::array();
    if (!details.is_array())
        return cards;
    for (const Json &entry : details) {
        const Json *found = index.workFor(entry);
        if (!found)
            continue;
        const Json &work = *found;
        const Cover cover = coverOf(work, variantKey);
        Json card = Json::object();
        card["id"] = entry;
        card["title"] = work.contains("title") ? work["title"] : Json("");
        card["url"] = toStd(cover.url);
        card["urlYuan"] = toStd(cover.urlYuan);
        card["_thumb"] = cover.thumb;
        cards.push_back(std::move(card));
    }
    return cards;
}

Json QingListData::detailCards(const Json &details, const Json &works, const QString &variantKey)
{
    return detailCards(details, QingWorksIndex::of(works), variantKey);
}

QCoro::Task<Json> QingListData::loadListItems(Json lists, QString shopDir, QString variantKey)
{
    QCoro::Task<SharedIndex> indexing = indexOf(startIndexRead(shopDir, variantKey), shopDir, variantKey);
    const SharedIndex index = co_await std::move(indexing);
    co_return listItems(std::move(lists), index ? *index : QingWorksIndex(), variantKey);
}

QString QingListData::shownName(const Json &list)
{
    const auto name = list.is_object() ? list.find("name") : list.end();
    if (name == list.end() || !(name->is_string() || name->is_number()))
        return QString();
    return shownJsonText(*name);
}

bool QingListData::holdsNameWhole(const Json &item)
{
    // Told by the item, not by the name's length: a cut that keeps a character of two units out
    // leaves a name as long as one held whole.
    const auto cut = item.is_object() ? item.find(kNameCutKey) : item.end();
    return cut == item.end() || *cut != true;
}

QString QingListData::countedTitle(const Json &item)
{
    const QString name = shownName(item);
    std::size_t count = 0;
    if (item.is_object()) {
        const auto details = item.find("details");
        if (details != item.end() && details->is_array())
            count = details->size();
    }
    return name + u'(' + QString::number(count) + u')';
}
