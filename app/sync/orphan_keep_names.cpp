/*
 * Collects the stored media names that must be kept, from two sources. Online replies are read
 * strictly: any field of the wrong type returns nullopt, with the first failure's "TypeError:" or
 * "FormatException:" text in *error. The shop's data files are read leniently: stray values give
 * no name, but a kind's names are given only when every one of its files was read. Online names
 * are "folder|file" keys plus the set of folders; offline names are bare file names per kind.
 */
#include "sync/orphan_keep_names.h"

#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "sync/media_naming.h"

#include <QDir>
#include <QFile>

namespace {

const QString &p100 = MediaNaming::kPrefix100;
const QString &p1000 = MediaNaming::kPrefix1000;
const QString &p2250 = MediaNaming::kPrefix2250;

// Example: a url holding 5 gives "TypeError:url is number, not a text".
QString typeError(const char *what, const Json &value, const char *expected)
{
    return QStringLiteral("TypeError:%1 is %2, not %3")
        .arg(QLatin1String(what), QLatin1String(value.type_name()), QLatin1String(expected));
}

bool isAbsent(const Json &object, const char *key)
{
    // A null value counts as absent, so null and a missing key are treated alike everywhere below.
    const auto it = object.find(key);
    return it == object.end() || it->is_null();
}

// A reply's list field: absent, null or the empty text mean no entries.
std::optional<Json> listField(const Json &object, const char *key, QString *error)
{
    if (isAbsent(object, key))
        return Json::array();
    const Json &value = object.at(key);
    // The empty text is taken as an empty list; any other text, such as "x", is an error.
    if (value.is_string() && value.get<std::string>().empty())
        return Json::array();
    if (!value.is_array()) {
        *error = typeError(key, value, "a list");
        return std::nullopt;
    }
    return value;
}

// An address field: absent or null is the empty address; anything but text is malformed.
std::optional<QString> address(const Json &object, const char *key, QString *error)
{
    // An absent address gives the empty text; through mediaName that becomes the empty name, so
    // its keys are the bare prefixes.
    if (isAbsent(object, key))
        return QString();
    const Json &value = object.at(key);
    if (!value.is_string()) {
        *error = typeError(key, value, "a text");
        return std::nullopt;
    }
    return fromStd(value.get<std::string>());
}

// A text field that names a file or folder (an id, a video name): a number is taken in its JSON
// spelling, as the sync takes it.
std::optional<QString> textOrNumber(const Json &object, const char *key, QString *error)
{
    if (isAbsent(object, key))
        return QString();
    const Json &value = object.at(key);
    if (!value.is_string() && !value.is_number()) {
        *error = typeError(key, value, "a text");
        return std::nullopt;
    }
    return jsonText(value);
}

bool requireObject(const Json &value, const char *what, QString *error)
{
    if (value.is_object())
        return true;
    *error = typeError(what, value, "an object");
    return false;
}

// The addresses of a JSON text holding a list of {url}; the list itself is taken as well.
std::optional<QStringList> imageUrls(const Json &record, const char *key, QString *error)
{
    // The field may hold the list itself or the list's JSON text. Blank text means no images; text
    // that parseJson cannot read is an error.
    if (isAbsent(record, key))
        return QStringList();
    const Json &field = record.at(key);
    std::optional<Json> images;
    if (field.is_string()) {
        const QString text = fromStd(field.get<std::string>());
        if (text.trimmed().isEmpty())
            return QStringList();
        images = parseJson(text);
        if (!images) {
            *error = QStringLiteral("FormatException:%1 is not JSON").arg(QLatin1String(key));
            return std::nullopt;
        }
    } else {
        images = field;
    }
    if (!images->is_array()) {
        *error = typeError(key, *images, "a list");
        return std::nullopt;
    }
    QStringList urls;
    for (const Json &image : *images) {
        if (!requireObject(image, key, error))
            return std::nullopt;
        // An image without url adds the empty address; it is not skipped.
        const auto url = address(image, "url", error);
        if (!url)
            return std::nullopt;
        urls.append(*url);
    }
    return urls;
}

// The id of an entry, which names its folder; an entry without one cannot be matched safely.
std::optional<QString> entryId(const Json &entry, QString *error)
{
    const auto id = textOrNumber(entry, "id", error);
    if (!id)
        return std::nullopt;
    // A present but empty id is refused as well, since it would name the kind's bare prefix
    // folder.
    if (id->isEmpty()) {
        *error = QStringLiteral("FormatException:entry without id");
        return std::nullopt;
    }
    return id;
}

void addKeys(OrphanKeepNames::Online &keep, const QString &folder, const QStringList &prefixes, const QString &url)
{
    const QString name = MediaNaming::mediaName(url);
    for (const QString &prefix : prefixes)
        keep.keys.insert(OrphanKeepNames::key(folder, prefix + name));
}

// One brand-introduction, new-products or package entry: its cover in two sizes and its detail
// images in three.
bool addEntry(OrphanKeepNames::Online &keep, const QString &prefix, const Json &entry, const char *imagesKey, QString *error)
{
    if (!requireObject(entry, "entry", error))
        return false;
    const auto id = entryId(entry, error);
    // Each step runs only when the one before succeeded, so *error keeps the first failure and
    // testing only the last result covers them all.
    const auto cover = id ? address(entry, "cover_webp", error) : std::nullopt;
    const auto images = cover ? imageUrls(entry, imagesKey, error) : std::nullopt;
    if (!images)
        return false;
    // Example: prefix "-1_" and id 7 give the folder "-1_7".
    const QString folder = prefix + *id;
    keep.folders.insert(folder);
    // The cover is kept in the 1000_ and 2250_ sizes only; the detail images also in 100_.
    addKeys(keep, folder, {p1000, p2250}, *cover);
    for (const QString &url : *images)
        addKeys(keep, folder, {p100, p1000, p2250}, url);
    return true;
}

bool addFilm(OrphanKeepNames::Online &keep, const Json &film, QString *error)
{
    if (!requireObject(film, "film", error))
        return false;
    const auto id = entryId(film, error);
    const auto cover = id ? address(film, "cover_webp", error) : std::nullopt;
    const auto videoUrl = cover ? address(film, "videourl", error) : std::nullopt;
    const auto title = videoUrl ? textOrNumber(film, "videotitle", error) : std::nullopt;
    if (!title)
        return false;
    const QString folder = QStringLiteral("-4_") + *id;
    keep.folders.insert(folder);
    addKeys(keep, folder, {p1000, p2250}, *cover);
    // Without a video address nothing is kept for the video; otherwise the stored name is
    // videotitle when given, else mediaName of the address.
    if (!videoUrl->isEmpty())
        keep.keys.insert(OrphanKeepNames::key(folder, title->isEmpty() ? MediaNaming::mediaName(*videoUrl) : *title));
    return true;
}

// The entries of each store's inner list (price-list packages, films).
bool forEachStoreEntry(const Json &stores, const char *innerKey, const std::function<bool(const Json &)> &add, QString *error)
{
    // stores is an already checked list. Each store must be an object, and its inner list follows
    // listField's rules; the first failing entry stops the walk.
    for (const Json &store : stores) {
        if (!requireObject(store, "store", error))
            return false;
        const auto entries = listField(store, innerKey, error);
        if (!entries)
            return false;
        for (const Json &entry : *entries) {
            if (!add(entry))
                return false;
        }
    }
    return true;
}

bool addWork(OrphanKeepNames::Online &keep, const Json &work, QString *error)
{
    if (!requireObject(work, "work", error))
        return false;
    const auto id = entryId(work, error);
    if (!id)
        return false;
    QStringList covers;
    // The first cover slot is always kept, even when empty; later empty slots are dropped.
    // Example: cover_webp "" and cover2_webp "h/a/x.jpg" give ["", "h/a/x.jpg"].
    for (const char *key : {"cover_webp", "cover2_webp", "cover3_webp", "cover4_webp"}) {
        const auto cover = address(work, key, error);
        if (!cover)
            return false;
        if (!cover->isEmpty() || covers.isEmpty())
            covers.append(*cover);
    }
    const auto images = imageUrls(work, "images_webps", error);
    const auto videoUrl = images ? address(work, "videourl", error) : std::nullopt;
    const auto poster = videoUrl ? address(work, "videoimgsrc", error) : std::nullopt;
    const auto videoName = poster ? textOrNumber(work, "videoname", error) : std::nullopt;
    if (!videoName)
        return false;
    // A work's folder is its bare id, with no kind prefix.
    const QString &folder = *id;
    keep.folders.insert(folder);
    for (const QString &cover : covers)
        addKeys(keep, folder, {p1000, p2250}, cover);
    for (const QString &url : *images)
        addKeys(keep, folder, {p100, p1000, p2250}, url);
    // The poster is kept only beside a video address, in the 100_ and 1000_ sizes.
    if (!videoUrl->isEmpty() && !poster->isEmpty())
        addKeys(keep, folder, {p100, p1000}, *poster);
    if (!videoUrl->isEmpty()) {
        // Stored is empty when videoname is empty and the address holds no "/"; no key is added
        // then.
        const QString stored = videoName->isEmpty() ? MediaNaming::mediaName(*videoUrl) : *videoName;
        if (!stored.isEmpty())
            keep.keys.insert(OrphanKeepNames::key(folder, stored));
    }
    return true;
}

// ---- offline ----

QString text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // Lenient: a missing or non-text field gives the empty text, which the callers below skip.
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

void insertNonEmpty(QSet<QString> &names, const QString &name)
{
    if (!name.isEmpty())
        names.insert(name);
}

void insertPrefixed(QSet<QString> &names, const QStringList &prefixes, const QString &name)
{
    // An empty name adds no bare prefixes, unlike the online keys.
    if (name.isEmpty())
        return;
    for (const QString &prefix : prefixes)
        names.insert(prefix + name);
}

// The objects of a data file that holds a list; nothing for anything else.
QList<const Json *> objectsOf(const Json &list)
{
    QList<const Json *> objects;
    // A file that holds anything but a list gives no entries; items that are not objects are
    // skipped.
    if (!list.is_array())
        return objects;
    for (const Json &item : list) {
        if (item.is_object())
            objects.append(&item);
    }
    return objects;
}

QList<const Json *> innerObjects(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // An absent key gives nothing, and a present non-list value gives nothing through objectsOf.
    return it == object.end() ? QList<const Json *>() : objectsOf(*it);
}

// The names one kind spares. A kind is judged only when every one of its data files gave its
// list: a details file that is missing or cannot be decoded from either copy would otherwise pass
// for a kind without details, and every detail photo would go.
struct KindNames
{
    QStringList unreadable;
    QSet<QString> names;

    QList<const Json *> entriesOf(const OrphanKeepNames::DataFile &file)
    {
        // A file without a value counts as unreadable whether it is missing or could not be
        // decoded, since readDataFile leaves value empty in both cases.
        if (!file.value) {
            unreadable.append(file.name);
            return {};
        }
        return objectsOf(*file.value);
    }
    OrphanKeepNames::KindResult result() const
    {
        OrphanKeepNames::KindResult kind;
        // With any file unreadable, names is left at its default and the kind is reported only
        // through unreadable.
        if (unreadable.isEmpty())
            kind.names = names;
        kind.unreadable = unreadable;
        return kind;
    }
};

} // namespace

QString OrphanKeepNames::key(const QString &folder, const QString &file)
{
    // Example: folder "-1_7" and file "1000_ab_c.jpg" give "-1_7|1000_ab_c.jpg".
    return folder + QLatin1Char('|') + file;
}

std::optional<QSet<QString>> OrphanKeepNames::homeImageNames(const Json &reply, QString *error)
{
    if (!requireObject(reply, "reply", error))
        return std::nullopt;
    // Unlike the list fields, a missing or null basic is an error, not an empty reply.
    if (isAbsent(reply, "basic")) {
        *error = QStringLiteral("FormatException:reply without basic");
        return std::nullopt;
    }
    const Json &basic = reply.at("basic");
    if (!requireObject(basic, "basic", error))
        return std::nullopt;
    const auto covers = listField(basic, "index_covers_weps", error);
    if (!covers)
        return std::nullopt;
    QSet<QString> names;
    for (const Json &cover : *covers) {
        if (!requireObject(cover, "index_covers_weps", error))
            return std::nullopt;
        const auto url = address(cover, "url", error);
        if (!url)
            return std::nullopt;
        // Home names are bare mediaName results, with no folder and no size prefix.
        names.insert(MediaNaming::mediaName(*url));
    }
    return names;
}

std::optional<OrphanKeepNames::CatalogueOnline> OrphanKeepNames::catalogueKinds(const Json &reply, QString *error)
{
    if (!requireObject(reply, "reply", error))
        return std::nullopt;
    CatalogueOnline kinds;
    const auto aboutUs = listField(reply, "aboutme", error);
    // All four lists are checked before any entry is read. kinds[0] to kinds[3] take brand
    // introduction "-1_", new products "-2_", packages "-3_" and films "-4_".
    const auto xinpin = aboutUs ? listField(reply, "xinpin", error) : std::nullopt;
    const auto taocan = xinpin ? listField(reply, "taocan", error) : std::nullopt;
    const auto films = taocan ? listField(reply, "mv", error) : std::nullopt;
    if (!films)
        return std::nullopt;
    for (const Json &entry : *aboutUs) {
        if (!addEntry(kinds[0], QStringLiteral("-1_"), entry, "images_webps", error))
            return std::nullopt;
    }
    for (const Json &entry : *xinpin) {
        if (!addEntry(kinds[1], QStringLiteral("-2_"), entry, "images_webps", error))
            return std::nullopt;
    }
    // Packages keep their detail images under images3_webps, not images_webps.
    const auto addPackage = [&](const Json &entry) { return addEntry(kinds[2], QStringLiteral("-3_"), entry, "images3_webps", error); };
    if (!forEachStoreEntry(*taocan, "taocans", addPackage, error))
        return std::nullopt;
    const auto addOneFilm = [&](const Json &film) { return addFilm(kinds[3], film, error); };
    if (!forEachStoreEntry(*films, "mvs", addOneFilm, error))
        return std::nullopt;
    return kinds;
}

std::optional<OrphanKeepNames::Online> OrphanKeepNames::works(const Json &works, QString *error)
{
    // The works reply itself must be a list; the first malformed work fails the whole call.
    if (!works.is_array()) {
        *error = typeError("works", works, "a list");
        return std::nullopt;
    }
    Online keep;
    for (const Json &work : works) {
        if (!addWork(keep, work, error))
            return std::nullopt;
    }
    return keep;
}

QCoro::Task<OrphanKeepNames::DataFile> OrphanKeepNames::readDataFile(QString shopDir, QString name)
{
    DataFile file;
    file.name = name;
    const QString path = QDir(shopDir).filePath(name);
    // The file counts as there when either the main file or its ".bak" copy is.
    file.exists = QFile::exists(path) || QFile::exists(path + QStringLiteral(".bak"));
    if (!file.exists)
        co_return file;
    file.value = co_await RecoveryFileReader::readJsonListOrNothing(path);
    co_return file;
}

QCoro::Task<QSet<QString>> OrphanKeepNames::localWorkIds(QString shopDir)
{
    // Ids are kept in jsonText form, empty ones skipped; an unreadable list gives the empty set.
    const DataFile list = co_await readDataFile(shopDir, QStringLiteral("-6images.dat"));
    QSet<QString> ids;
    if (list.value) {
        for (const Json *work : objectsOf(*list.value))
            insertNonEmpty(ids, jsonText(work->value("id", Json())));
    }
    co_return ids;
}

QCoro::Task<OrphanKeepNames::Offline> OrphanKeepNames::fromDataFiles(QString shopDir)
{
    Offline offline;
    {
        KindNames home;
        const DataFile homeList = co_await readDataFile(shopDir, QStringLiteral("-5_1images.dat"));
        for (const Json *entry : home.entriesOf(homeList))
            insertNonEmpty(home.names, text(*entry, "name"));
        offline.homeImages = home.result();
    }
    // Brand introduction and new products: covers from the list file, details from the other.
    const QStringList sections = {QStringLiteral("-1"), QStringLiteral("-2")};
    // i 0 and 1 read the "-1" and "-2" file pairs into kinds[0] and kinds[1].
    for (int i = 0; i < 2; ++i) {
        KindNames kind;
        const DataFile list = co_await readDataFile(shopDir, sections[i] + QStringLiteral("images.dat"));
        for (const Json *entry : kind.entriesOf(list)) {
            // Cover names are taken as stored, with no prefix added; detail names get all three
            // size prefixes added.
            insertNonEmpty(kind.names, text(*entry, "url1000"));
            insertNonEmpty(kind.names, text(*entry, "url2250"));
        }
        const DataFile details = co_await readDataFile(shopDir, sections[i] + QStringLiteral("imagesDetails.dat"));
        for (const Json *entry : kind.entriesOf(details)) {
            for (const Json *detail : innerObjects(*entry, "details"))
                insertPrefixed(kind.names, {p100, p1000, p2250}, text(*detail, "name"));
        }
        offline.kinds[i] = kind.result();
    }
    {
        KindNames packages;
        const DataFile priceList = co_await readDataFile(shopDir, QStringLiteral("-3images.dat"));
        for (const Json *store : packages.entriesOf(priceList)) {
            for (const Json *package : innerObjects(*store, "taocans")) {
                insertNonEmpty(packages.names, text(*package, "url1000"));
                insertNonEmpty(packages.names, text(*package, "url2250"));
                for (const Json *detail : innerObjects(*package, "details")) {
                    // Package detail names are taken as stored in each size field, unlike the
                    // brand details, which are prefixed here.
                    for (const char *size : {"url100", "url1000", "url2250"})
                        insertNonEmpty(packages.names, text(*detail, size));
                }
            }
        }
        offline.kinds[int(OrphanKind::taocan)] = packages.result();
    }
    {
        KindNames films;
        const DataFile filmList = co_await readDataFile(shopDir, QStringLiteral("-4images.dat"));
        for (const Json *store : films.entriesOf(filmList)) {
            // The store whose storeid is "recommend" gives no names.
            if (jsonText(store->value("storeid", Json())) == QLatin1String("recommend"))
                continue;
            for (const Json *film : innerObjects(*store, "mvs")) {
                for (const char *field : {"url1000", "url2250", "boVideo"})
                    insertNonEmpty(films.names, text(*film, field));
            }
        }
        offline.kinds[int(OrphanKind::film)] = films.result();
    }
    {
        KindNames works;
        const DataFile worksList = co_await readDataFile(shopDir, QStringLiteral("-6images.dat"));
        for (const Json *work : works.entriesOf(worksList)) {
            // Each of the four cover fields is kept in the 1000_ and 2250_ sizes.
            for (const char *field : {"name", "nameF", "nameH", "nameS"})
                insertPrefixed(works.names, {p1000, p2250}, text(*work, field));
        }
        const DataFile worksDetails = co_await readDataFile(shopDir, QStringLiteral("-6imagesDetails.dat"));
        for (const Json *work : works.entriesOf(worksDetails)) {
            for (const Json *detail : innerObjects(*work, "details"))
                insertPrefixed(works.names, {p100, p1000, p2250}, text(*detail, "name"));
            const auto video = work->find("video");
            if (video != work->end() && video->is_object()) {
                // As online, the video poster is kept in the 100_ and 1000_ sizes and the video
                // under its own name.
                insertPrefixed(works.names, {p100, p1000}, text(*video, "imagename"));
                insertNonEmpty(works.names, text(*video, "videoname"));
            }
        }
        offline.kinds[int(OrphanKind::works)] = works.result();
    }
    co_return offline;
}
