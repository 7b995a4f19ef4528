/*
 * Turns catalogue records into the works browser's grid items and finds their cover files on disk.
 * Work items come from workItemsOf, which walks the input's comma-separated ids and looks each one
 * up in an index of the works list that it fills only as far as needed. The full worker and
 * firstWorkThumbs both use it, with different limits and logging. Category items are built
 * straight from their own list. Both workers pass their items to dealArrayN with the row width
 * read from columnsPerRow.
 */
#include "features/works/art_work_data.h"

#include "commons/storage/app_logger.h"
#include "data/catalogue_record_check.h"
#include "features/works/artwork_cover_helpers.h"
#include "sync/media_naming.h"

#include <QHash>
#include <QSet>

namespace {

// Put in front of both cover names of each work record, so the url and urlYuan of a work item
// carry it and workThumbPath looks them up with it.
const QString kCoverPrefix = MediaNaming::kPrefix1000;

// Only an integer columnsPerRow counts; a float, a text or a missing value gives 0 to dealArrayN.
int columnsOf(const Json &input)
{
    const Json value = artworkField(input, "columnsPerRow", 0);
    return value.is_number_integer() ? int(value.get<qint64>()) : 0;
}

void warnRefused(const QString &folder, const QString &name)
{
    AppLogger::warn(ArtWorkData::kTag, QStringLiteral("thumb_path_refused folder=%1 name=%2").arg(folder, name));
}

} // namespace

bool artworkIdsEqual(const Json &a, const Json &b)
{
    return jsonText(a) == jsonText(b);
}

// A key that is present but holds null gives that null, not the fallback.
Json artworkField(const Json &map, const char *key, const Json &fallback)
{
    if (!map.is_object())
        return fallback;
    const auto it = map.find(key);
    return it == map.end() ? fallback : *it;
}

Json artworkList(const Json &map, const char *key)
{
    const Json value = artworkField(map, key);
    return value.is_array() ? value : Json::array();
}

// An integer is taken as it is; anything else is read from its trimmed text, so " 12 " gives 12
// and "12a" gives -1. A stored "-1" also gives -1, the same as an unreadable id.
qint64 artworkWholeNumber(const Json &id)
{
    if (id.is_number_integer())
        return id.get<qint64>();
    bool ok = false;
    const qint64 value = jsonText(id).trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

QString ArtWorkData::_normalizeWorkidsString(const Json &value)
{
    return CatalogueRecordCheck::workIds(value).join(u',');
}

// Each text is normalized before it is split, and the set keeps only the first appearance of an
// id, so ["3,1", "1,2"] gives "3,1,2" when every piece passes normalizing.
QString ArtWorkData::_mergeTertiaryWorkidsIterable(const QStringList &texts)
{
    QStringList ids;
    QSet<QString> seen;
    for (const QString &text : texts) {
        for (const QString &id : _normalizeWorkidsString(toStd(text)).split(u',', Qt::SkipEmptyParts)) {
            if (!seen.contains(id)) {
                seen.insert(id);
                ids.append(id);
            }
        }
    }
    return ids.join(u',');
}

std::optional<QString> ArtWorkData::workThumbPath(const QString &shopDir, const QString &id, const QString &url,
                                                  const QString &urlYuan, bool warn)
{
    if (shopDir.isEmpty())
        return std::nullopt;
    // Only the first refused name is logged, so a card whose two names are both refused writes one
    // line; the id fills the log's folder slot.
    bool refused = false;
    // url is tried before urlYuan, and the first accepted name whose file is usable wins; a
    // refused or unusable url still lets urlYuan be tried.
    for (const QString &name : {url, urlYuan}) {
        const std::optional<QString> path = MediaNaming::mediaPath(shopDir, id, name);
        if (!path) {
            if (!refused && warn)
                warnRefused(id, name);
            refused = true;
            continue;
        }
        if (MediaNaming::isUsableFile(*path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> ArtWorkData::logoThumbPath(const QString &shopDir, const QString &logo, bool warn)
{
    if (shopDir.isEmpty() || logo.isEmpty())
        return std::nullopt;
    const std::optional<QString> path = MediaNaming::mediaPath(shopDir, kLogoFolder, logo);
    if (!path) {
        if (warn)
            warnRefused(kLogoFolder, logo);
        return std::nullopt;
    }
    return MediaNaming::isUsableFile(*path) ? path : std::nullopt;
}

namespace {

// A function-local static, so worksOf can return a reference to an empty list without a temporary.
const Json &noWorks()
{
    static const Json none = Json::array();
    return none;
}

// The result may point into input, so input must outlive every use of it.
const Json &worksOf(const Json &input)
{
    // Read in place: the list is large and the caller keeps it.
    const auto listed = input.is_object() ? input.find("workLists") : input.end();
    return listed != input.end() ? *listed : noWorks();
}

// The items of the works named by the input's ids, in their order (ids without a work left out),
// stopping after limit items when limit is not negative. warn: refused cover names are logged.
Json workItemsOf(const Json &works, const Json &input, qsizetype limit, bool warn)
{
    const Json &none = noWorks();
    // Kept as std::string so that the c_str passed on each lookup stays valid through the loop.
    const std::string field = jsonText(artworkField(input, "field")).toStdString();
    const QString userPath = jsonText(artworkField(input, "userPath"));

    // The whole list is indexed, the last record of an id winning. A short look-ahead indexes only
    // as far as its lookups need (its items usually sit near the start of a long list); there a
    // repeated id may find an earlier record, which only makes an early decode miss its card.
    QHash<QString, const Json *> index;
    // A works value that is not a list is walked as the empty list, so every id misses.
    const Json::const_iterator end = works.is_array() ? works.cend() : none.cend();
    Json::const_iterator next = works.is_array() ? works.cbegin() : none.cbegin();
    // Each call resumes where the last one stopped, since next is shared. With no limit it never
    // breaks, so the first miss indexes the whole list and later misses find nothing left to walk.
    // With a limit it stops at the first record that carries the wanted id. Records that are not
    // maps, or that have an empty id, are skipped.
    const auto indexUntil = [&](const QString &wanted) {
        bool seen = false;
        for (; next != end; ++next) {
            if (!next->is_object())
                continue;
            const QString id = jsonText(artworkField(*next, "id"));
            if (id.isEmpty())
                continue;
            index.insert(id, &*next);
            seen = seen || id == wanted;
            if (seen && limit >= 0)
                break;
        }
    };

    Json items = Json::array();
    for (const QString &id : jsonText(artworkField(input, "workids")).split(u',')) {
        // Checked before each id, so limit 0 gives no items, and limit 2 stops once two found ids
        // have made items.
        if (limit >= 0 && qsizetype(items.size()) >= limit)
            break;
        const QString key = id.trimmed();
        if (key.isEmpty())
            continue;
        // An id absent from the whole list runs indexUntil to the end; after that, every lookup
        // uses the index alone.
        if (!index.contains(key))
            indexUntil(key);
        const auto found = index.constFind(key);
        if (found == index.constEnd())
            continue;
        const Json &record = **found;
        const QString url = kCoverPrefix + jsonText(artworkField(record, field.c_str()));
        const QString urlYuan = kCoverPrefix + jsonText(artworkField(record, "name"));
        Json item = Json::object();
        item["id"] = toStd(key);
        item["title"] = artworkField(record, "title");
        item["url"] = toStd(url);
        item["urlYuan"] = toStd(urlYuan);
        const std::optional<QString> thumb = ArtWorkData::workThumbPath(userPath, key, url, urlYuan, warn);
        item["_thumb"] = thumb ? Json(toStd(*thumb)) : Json();
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

Json ArtWorkData::_artworkHandleDatasWorker(const Json &input)
{
    Json items = workItemsOf(worksOf(input), input, -1, true);
    return dealArrayN(items, columnsOf(input));
}

QStringList ArtWorkData::firstWorkThumbs(const Json &works, const Json &input, qsizetype count)
{
    QStringList thumbs;
    // The same routine, with count as its limit and logging off, so the texts follow the order of
    // the worker's items.
    for (const Json &item : workItemsOf(works, input, count, false))
        thumbs.append(jsonText(artworkField(item, "_thumb")));
    return thumbs;
}

// Each entry of workLists becomes one item, in order, without the cover prefix; its url is looked
// up as a logo under kLogoFolder. An entry that is not a map still gives an item, with its fields
// taken from artworkField's null fallback.
Json ArtWorkData::_artworkHandleDatasCateWorker(const Json &input)
{
    const Json inputs = artworkField(input, "workLists", Json::array());
    const std::string field = jsonText(artworkField(input, "field")).toStdString();
    const QString userPath = jsonText(artworkField(input, "userPath"));
    Json items = Json::array();
    if (inputs.is_array()) {
        for (const Json &entry : inputs) {
            const QString url = jsonText(artworkField(entry, field.c_str()));
            Json item = Json::object();
            item["id"] = toStd(jsonText(artworkField(entry, "id")));
            item["title"] = artworkField(entry, "title");
            item["url"] = toStd(url);
            item["iscate"] = 1;
            item["parentid"] = artworkField(entry, "parentid");
            const std::optional<QString> thumb = logoThumbPath(userPath, url);
            item["_thumb"] = thumb ? Json(toStd(*thumb)) : Json();
            items.push_back(std::move(item));
        }
    }
    return dealArrayN(items, columnsOf(input));
}

// Entries that are not maps are dropped; a missing key is stored as null, so every kept work has
// all six keys.
Json ArtWorkData::worksFromList(const Json &list)
{
    Json works = Json::array();
    if (!list.is_array())
        return works;
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        Json work = Json::object();
        for (const char *key : {"id", "name", "nameF", "nameH", "nameS", "title"})
            work[key] = artworkField(entry, key);
        works.push_back(std::move(work));
    }
    return works;
}
