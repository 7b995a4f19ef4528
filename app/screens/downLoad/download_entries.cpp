/*
 * Builds download entries, one per media file the catalogue data files name, plus per-category
 * counts of those already on disk. runOverCatalogue reads and decodes the ten files on a worker,
 * retrying unreadable ones through the recovery reader, and hands the catalogue to a build
 * function. CategoryBuilder walks one category's records and feeds names to EntryBuilder, which
 * de-duplicates them, resolves paths and checks presence. DownloadEntries uses this for
 * single-category lists, for a global pass that writes nums and totals into the owner's rows, and
 * for a timed all-entries cache. The global pass also keeps per-category entries for detail views
 * until _invalidateAllQueueCache.
 */
#include "screens/downLoad/download_entries.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "screens/downLoad/download_sub_category.h"
#include "sync/media_naming.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <atomic>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTagDownload = QStringLiteral("download");

// The ten data files a build reads, in the order it reads them.
enum DataFile { AboutUs, AboutUsDetails, NewProduct, NewProductDetails, Price, Film, HomeImages, Tree, Works, WorksDetails };
// Indexed by DataFile, so the enum order and this order must match.
constexpr std::array<const char *, 10> kDataFiles = {
    "-1images.dat", "-1imagesDetails.dat", "-2images.dat", "-2imagesDetails.dat", "-3images.dat",
    "-4images.dat", "-5_1images.dat", "-5images.dat", "-6images.dat", "-6imagesDetails.dat"};

// The raw bytes of the ten data files; empty for a missing file. recovered marks a file that
// could not be read directly and was read through the recovery reader (its backup) instead.
struct CatalogueBytes
{
    QString shopDir;
    std::array<QByteArray, 10> bytes;
    std::array<bool, 10> recovered{};
};

struct Catalogue
{
    QString shopDir;
    std::array<Json, 10> lists;
};

struct RowRef
{
    QString id;
    QString name;
};

qint64 monotonicMicros()
{
    // Started on first use; the default clock for DownloadEntries counts from then.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // Nanoseconds divided by 1000 give microseconds, the unit of kAllEntriesCacheMicros.
    return started.nsecsElapsed() / 1000;
}

const Json &emptyList()
{
    // Static, so listField can return a reference that stays valid after it returns.
    static const Json empty = Json::array();
    return empty;
}

// A field that should hold a list; anything else counts as an empty one.
const Json &listField(const Json &record, const char *key)
{
    if (!record.is_object())
        return emptyList();
    const auto it = record.find(key);
    return it != record.end() && it->is_array() ? *it : emptyList();
}

QString text(const Json &record, const char *key) { return jsonString(record, key); }

// Reads every present file that was not recovered yet; the indexes of those that cannot be read
// or are not UTF-8. A missing file counts as empty: the backup only stands in for a file that is
// there but cannot be read.
QList<int> readPresentFiles(CatalogueBytes &files)
{
    QList<int> unreadable;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        // A recovered file keeps the bytes from its backup; reading it again would overwrite them.
        if (files.recovered[i])
            continue;
        // Cleared first, so a file that vanished since the previous attempt reads as empty rather
        // than stale.
        files.bytes[i].clear();
        QFile file(files.shopDir + u'/' + QLatin1String(kDataFiles[i]));
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable.append(int(i));
            continue;
        }
        files.bytes[i] = file.readAll();
        // Bytes that are not valid UTF-8 also count as unreadable, which sends that file to its
        // backup.
        if (file.error() != QFileDevice::NoError || !files.bytes[i].isValidUtf8())
            unreadable.append(int(i));
    }
    return unreadable;
}

// Empty text and anything but a list decode as the empty list; text that is not JSON fails.
QString decodeCatalogue(const CatalogueBytes &files, Catalogue &catalogue)
{
    catalogue.shopDir = files.shopDir;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        catalogue.lists[i] = Json::array();
        // Whitespace-only content counts as empty.
        if (files.bytes[i].trimmed().isEmpty())
            continue;
        std::optional<Json> value = parseJson(files.bytes[i]);
        // The first file that is not JSON stops the decode, and the error names that file.
        if (!value)
            return QStringLiteral("invalid JSON in ") + QLatin1String(kDataFiles[i]);
        // Valid JSON that is not an array, such as an object, leaves the empty list.
        if (value->is_array())
            catalogue.lists[i] = std::move(*value);
    }
    // A null string means success; callers test isNull, not isEmpty.
    return {};
}

template <typename Result>
struct CatalogueRun
{
    QList<int> unreadable;
    QString error;
    Result result{};
};

// Reads, decodes and runs work over the ten data files in one worker trip; only a file that is
// there but cannot be read sends the pass back through the recovery reader, then once more.
// The error is set when a file could not be read even so, or is not JSON.
template <typename Result, typename Work>
QCoro::Task<CatalogueRun<Result>> runOverCatalogue(Work work)
{
    CatalogueBytes files;
    // The directory is resolved once on the calling side, before any worker trip.
    files.shopDir = co_await resolveShopDataDirectory();
    CatalogueRun<Result> run;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // files and work are captured by value, so each worker gets its own copy, including bytes
        // recovered so far; mutable lets readPresentFiles refill that copy.
        QFuture<CatalogueRun<Result>> running = QtConcurrent::run([files, work]() mutable {
            CatalogueRun<Result> out;
            out.unreadable = readPresentFiles(files);
            // Any unreadable file ends the trip before decoding, so work never sees a partial
            // catalogue.
            if (!out.unreadable.isEmpty())
                return out;
            Catalogue catalogue;
            out.error = decodeCatalogue(files, catalogue);
            if (out.error.isNull())
                out.result = work(catalogue);
            return out;
        });
        run = co_await running;
        if (run.unreadable.isEmpty())
            co_return run;
        // Each unreadable file is read once through its backup, its text kept as UTF-8 bytes and
        // marked recovered, so the next trip skips it. The first failed backup read ends the pass
        // with that file's error.
        for (const int i : std::as_const(run.unreadable)) {
            const QString file = files.shopDir + u'/' + QLatin1String(kDataFiles[std::size_t(i)]);
            QCoro::Task<TextResult> reading = RecoveryFileReader::readTextWithBackup(file);
            const TextResult read = co_await reading;
            if (!read.ok) {
                run.error = QLatin1String(kDataFiles[std::size_t(i)]) + QStringLiteral(": ") + read.error;
                co_return run;
            }
            files.bytes[std::size_t(i)] = read.text.toUtf8();
            files.recovered[std::size_t(i)] = true;
        }
    }
    // Reached when the second trip still found unreadable files. Example: file 3 is recovered
    // after trip one, then file 5 fails on trip two; it is recovered too, but the loop ends here.
    run.error = QStringLiteral("data files kept changing while read");
    co_return run;
}

// Adds entries of one category build: each file once, its path and presence by the sync's own
// media rule, so the center counts as done exactly what the sync would not fetch again. Over
// several rows (begin() before each) a file already taken by an earlier row is skipped before
// its path is built or looked up: every file is counted once, in the first row that names it.
class EntryBuilder
{
public:
    explicit EntryBuilder(const QString &shopDir) : _shopDir(shopDir) {}

    // Room for about this many files, so a pass does not grow its lists and its index step by step.
    void reserve(qsizetype files)
    {
        entries.reserve(files);
        _seen.reserve(files);
    }

    // Starts the next row; its entries follow those of the rows before in entries.
    void begin(const std::optional<QString> &category = std::nullopt)
    {
        _category = category;
        ++_row;
    }

    void add(const QString &dir, const QString &name, const QString &source, const QString &url = {},
             const QString &workTitle = {})
    {
        // Empty names and the literal "failed" are skipped; the size test is a cheap check before
        // the comparison.
        if (name.isEmpty() || (name.size() == 6 && name == QLatin1String("failed")))
            return;
        QString key;
        key.reserve(dir.size() + name.size() + 1);
        // The key "dir|name" identifies one file across all rows.
        key.append(dir).append(u'|').append(name);
        // One lookup per name: seen in this row, or taken by an earlier one.
        Sighting &sighting = _seen[key];
        // Skipped when an earlier row took the file or this row already saw it. A refused name is
        // not taken, so each later row that names it counts as refused again.
        if (sighting.taken || sighting.row == _row)
            return;
        sighting.row = _row;
        auto path = MediaNaming::mediaPath(_shopDir, dir, name);
        if (!path) {
            ++refused;
            return;
        }
        sighting.taken = true;
        // With lookUpPresence off, done stays false until checkPresence sets it.
        const bool done = lookUpPresence && MediaNaming::isUsableFile(*path);
        // The key moves into the entry; the category text is empty when none was given, with the
        // flag recording whether one was.
        entries.emplaceBack(DownloadEntry{std::move(key), dir, name, source, url, std::move(*path), done, workTitle,
                                          _category.value_or(QString()), _category.has_value()});
    }

    DownloadEntryList entries;
    int refused = 0;
    // Off when the caller looks every file up afterwards, all at once (checkPresence).
    bool lookUpPresence = true;

private:
    struct Sighting
    {
        int row = -1;
        bool taken = false;
    };

    QString _shopDir;
    std::optional<QString> _category;
    int _row = 0;
    QHash<QString, Sighting> _seen;
};

// The entries of any category over one decode of the data files.
class CategoryBuilder
{
public:
    CategoryBuilder(const Catalogue &catalogue, EntryBuilder &builder) : _catalogue(catalogue), _builder(builder) {}

    void build(const QString &categoryId)
    {
        // Five fixed ids select the special sections; any other id is looked up as a node of the
        // tree file.
        if (categoryId == QLatin1String("home"))
            buildHome();
        else if (categoryId == QLatin1String("aboutUs"))
            buildSection(AboutUs, AboutUsDetails, QStringLiteral("-1"), QStringLiteral("关于我们"));
        else if (categoryId == QLatin1String("newProduct"))
            buildSection(NewProduct, NewProductDetails, QStringLiteral("-2"), QStringLiteral("当季新品"));
        else if (categoryId == QLatin1String("price"))
            buildPrice();
        else if (categoryId == QLatin1String("filmVideo"))
            buildFilms();
        else
            buildShopType(categoryId);
    }

private:
    const Json &list(DataFile file) const { return _catalogue.lists[file]; }

    void addSizes(const QString &dir, const QString &name, const QString &source, const QString &workTitle,
                  std::initializer_list<const char *> prefixes)
    {
        // One entry per prefix. Example: "a.jpg" with {"1000_", "2250_"} adds "1000_a.jpg" and
        // "2250_a.jpg".
        for (const char *prefix : prefixes)
            _builder.add(dir, QLatin1String(prefix) + name, source, {}, workTitle);
    }

    void buildHome()
    {
        for (const Json &record : list(HomeImages))
            _builder.add(QStringLiteral("-5_1"), text(record, "name"), QStringLiteral("首页图"), text(record, "url"));
    }

    void buildSection(DataFile images, DataFile details, const QString &prefix, const QString &label)
    {
        // Titles are collected first so that detail records can show their work's title; with
        // duplicate ids the last title wins.
        QHash<QString, QString> titles;
        for (const Json &record : list(images))
            titles.insert(text(record, "id"), text(record, "title"));
        for (const Json &record : list(images)) {
            const QString id = text(record, "id");
            // The directory is the prefix, an underscore and the record id, for example "-1_12".
            const QString dir = prefix + u'_' + id;
            _builder.add(dir, text(record, "url1000"), label, {}, titles.value(id));
            _builder.add(dir, text(record, "url2250"), label, {}, titles.value(id));
        }
        const QString detailLabel = label + QStringLiteral("-详情");
        for (const Json &record : list(details)) {
            const QString id = text(record, "id");
            const QString dir = prefix + u'_' + id;
            // A details field that is missing or not a list adds nothing.
            for (const Json &detail : listField(record, "details"))
                addSizes(dir, text(detail, "name"), detailLabel, titles.value(id), {"100_", "1000_", "2250_"});
        }
    }

    void buildPrice()
    {
        for (const Json &store : list(Price)) {
            for (const Json &package : listField(store, "taocans")) {
                const QString dir = QStringLiteral("-3_") + text(package, "id");
                const QString title = text(package, "title");
                _builder.add(dir, text(package, "url1000"), QStringLiteral("价目表封面"), {}, title);
                _builder.add(dir, text(package, "url2250"), QStringLiteral("价目表封面"), {}, title);
                for (const Json &detail : listField(package, "details")) {
                    for (const char *key : {"url100", "url1000", "url2250"})
                        _builder.add(dir, text(detail, key), QStringLiteral("价目表详情"), {}, title);
                }
            }
        }
    }

    void buildFilms()
    {
        for (const Json &store : list(Film)) {
            // The sync builds this store from films that also sit in their own stores.
            if (text(store, "storeid") == QLatin1String("recommend"))
                continue;
            for (const Json &film : listField(store, "mvs")) {
                const QString dir = QStringLiteral("-4_") + text(film, "id");
                QString title = text(film, "title");
                // A film with no title falls back to its video title.
                if (title.isEmpty())
                    title = text(film, "videotitle");
                _builder.add(dir, text(film, "url1000"), QStringLiteral("微电影封面"), {}, title);
                _builder.add(dir, text(film, "url2250"), QStringLiteral("微电影封面"), {}, title);
                _builder.add(dir, text(film, "boVideo"), QStringLiteral("微电影视频"), {}, title);
            }
        }
    }

    QStringList shopTypeWorkIds(const QString &categoryId) const
    {
        QStringList ids;
        QSet<QString> seen;
        for (const Json &record : list(Tree)) {
            if (text(record, "id") != categoryId)
                continue;
            for (const Json &child : listField(record, "child")) {
                QStringList found;
                // A child's own workids win; only when they yield none are the ids below the child
                // gathered. Ids keep their first position, and repeats across children are
                // dropped.
                if (child.is_object()) {
                    const auto own = child.find("workids");
                    found = DownloadSubCategory::parseWorkIds(own == child.end() ? Json() : *own);
                }
                if (found.isEmpty()) {
                    QSet<QString> seenBelow;
                    DownloadSubCategory::collectWorkIds(child, found, seenBelow);
                }
                for (const QString &id : std::as_const(found)) {
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        ids.append(id);
                    }
                }
            }
        }
        return ids;
    }

    static QHash<QString, const Json *> indexById(const Json &records)
    {
        QHash<QString, const Json *> index;
        for (const Json &record : records) {
            // Records that are not objects are skipped, and with a duplicate id the last record
            // wins. The pointers reach into the catalogue, so they are valid only while it lives.
            if (record.is_object())
                index.insert(text(record, "id"), &record);
        }
        return index;
    }

    void buildShopType(const QString &categoryId)
    {
        const QStringList workIds = shopTypeWorkIds(categoryId);
        if (workIds.isEmpty())
            return;
        // The indexes are built lazily, once per CategoryBuilder, and reused by every row that
        // countAllRows builds.
        if (!_worksIndexed) {
            _works = indexById(list(Works));
            _details = indexById(list(WorksDetails));
            _worksIndexed = true;
        }
        for (const QString &workId : workIds) {
            const Json *work = _works.value(workId);
            // A work missing from the works file still adds its details and video, with an empty
            // title.
            const QString title = work ? text(*work, "title") : QString();
            if (work) {
                // Four cover names, each in two sizes, so up to eight cover entries per work.
                for (const char *key : {"name", "nameF", "nameH", "nameS"}) {
                    const QString name = text(*work, key);
                    if (!name.isEmpty())
                        addSizes(workId, name, QStringLiteral("作品封面"), title, {"1000_", "2250_"});
                }
            }
            const Json *details = _details.value(workId);
            if (!details)
                continue;
            for (const Json &detail : listField(*details, "details"))
                addSizes(workId, text(detail, "name"), QStringLiteral("作品详情"), title, {"100_", "1000_", "2250_"});
            const auto video = details->find("video");
            if (video != details->end() && video->is_object())
                _builder.add(workId, text(*video, "videoname"), QStringLiteral("作品视频"), {}, title);
        }
    }

    const Catalogue &_catalogue;
    EntryBuilder &_builder;
    bool _worksIndexed = false;
    QHash<QString, const Json *> _works;
    QHash<QString, const Json *> _details;
};

std::pair<DownloadEntryList, int> buildOneCategory(const Catalogue &catalogue, const QString &categoryId)
{
    EntryBuilder builder(catalogue.shopDir);
    // A single row with no category name.
    builder.begin();
    CategoryBuilder(catalogue, builder).build(categoryId);
    return {builder.entries, builder.refused};
}

// Whether each entry's file is there. The lookups are independent and most of a pass's time, so
// a long list is looked up on several threads at once.
void checkPresence(DownloadEntryList &entries)
{
    // Lists shorter than 256 are checked on the calling thread.
    constexpr qsizetype kParallelFrom = 256;
    const auto check = [](DownloadEntry &entry) {
        // An entry with an empty path keeps its current done flag.
        if (!entry.path.isEmpty())
            entry.done = MediaNaming::isUsableFile(entry.path);
    };
    if (entries.size() < kParallelFrom) {
        for (DownloadEntry &entry : entries)
            check(entry);
        return;
    }
    // blockingMap updates the entries in place on pool threads and returns when all are checked.
    QtConcurrent::blockingMap(entries, check);
}

DownloadStats countAllRows(const Catalogue &catalogue, const QList<RowRef> &rows, qsizetype expectedFiles)
{
    DownloadStats stats;
    EntryBuilder builder(catalogue.shopDir);
    // Presence is deferred so that every lookup runs in one parallel batch after all rows are
    // built.
    builder.lookUpPresence = false;
    builder.reserve(expectedFiles);
    CategoryBuilder categories(catalogue, builder);
    QList<qsizetype> rowStarts;
    for (const RowRef &row : rows) {
        // Each row's entries start where the previous row's ended, and files taken earlier are
        // skipped, so the slices never overlap. Example: row A adds 3 files and row B 2, giving
        // starts 0 and 3 and B's slice 3 … 5.
        rowStarts.append(builder.entries.size());
        builder.begin(row.name);
        categories.build(row.id);
    }
    checkPresence(builder.entries);
    stats.allEntries = std::move(builder.entries);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row ends where the next one starts; the last row ends at the total count.
        const qsizetype end = i + 1 < rows.size() ? rowStarts[i + 1] : stats.allEntries.size();
        const DownloadEntryList rowEntries = stats.allEntries.mid(rowStarts[i], end - rowStarts[i]);
        DownloadCounts counts;
        for (const DownloadEntry &entry : rowEntries) {
            ++counts.totals;
            if (entry.done)
                ++counts.nums;
        }
        stats.entriesByCategoryId.insert(rows[i].id, rowEntries);
        stats.countsByCategoryId.insert(rows[i].id, counts);
    }
    stats.refusedNames = builder.refused;
    return stats;
}

std::atomic<qsizetype> &lastPassFiles()
{
    // Process-wide and atomic, so it can be read and stored from any thread.
    static std::atomic<qsizetype> files{0};
    return files;
}

void logRefused(int refused)
{
    // The data files keep names the media path rule refuses; such a file is never looked at.
    if (refused > 0)
        AppLogger::warn(kTagDownload, QStringLiteral("download_entries_refused_names count=%1").arg(refused));
}

} // namespace

DownloadEntries::DownloadEntries(Owner owner, QObject *parent, Clock clock)
    : QObject(parent), _owner(std::move(owner)), _clock(clock ? std::move(clock) : Clock(monotonicMicros))
{
}

Json DownloadEntries::_orderedDownloadRows(const Json &rows)
{
    // Anything that is not a non-empty array gives an empty array.
    if (!rows.is_array() || rows.empty())
        return Json::array();
    Json ordered = Json::array();
    std::optional<Json> home;
    for (const Json &row : rows) {
        // The "home" row moves to the front, so its files are counted under home rather than under
        // a later category naming the same file. If several rows have that id, only the last is
        // kept.
        if (row.is_object() && jsonString(row, "id") == QLatin1String("home"))
            home = row;
        else
            ordered.push_back(row);
    }
    if (home)
        ordered.insert(ordered.begin(), *home);
    return ordered;
}

QCoro::Task<DownloadEntriesResult> DownloadEntries::_buildCategoryDownloadEntries(QString categoryId)
{
    // categoryId is captured by value because the lambda runs on a worker thread.
    const auto build = [categoryId](const Catalogue &catalogue) { return buildOneCategory(catalogue, categoryId); };
    QCoro::Task<CatalogueRun<std::pair<DownloadEntryList, int>>> building =
        runOverCatalogue<std::pair<DownloadEntryList, int>>(build);
    const CatalogueRun<std::pair<DownloadEntryList, int>> run = co_await building;
    if (!run.error.isNull())
        co_return DownloadEntriesResult{{}, run.error};
    logRefused(run.result.second);
    co_return DownloadEntriesResult{run.result.first, {}};
}

QCoro::Task<DownloadStats> DownloadEntries::_computeGlobalDownloadStats(Json rows)
{
    // The pass is awaited, and this object may be destroyed meanwhile; QPointer shows whether it
    // still exists.
    QPointer<DownloadEntries> self(this);
    QList<RowRef> refs;
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        const QString id = jsonString(row, "id");
        // Rows that are not objects or have no id are left out of the pass and so get no counts.
        if (!id.isEmpty())
            refs.append(RowRef{id, jsonString(row, "name")});
    }
    // The last pass's size, whichever screen ran it, is the best guess of this one's.
    const qsizetype expectedFiles = lastPassFiles().load(std::memory_order_relaxed);
    const auto count = [refs, expectedFiles](const Catalogue &catalogue) {
        return countAllRows(catalogue, refs, expectedFiles);
    };
    QCoro::Task<CatalogueRun<DownloadStats>> counting = runOverCatalogue<DownloadStats>(count);
    CatalogueRun<DownloadStats> run = co_await counting;
    if (!run.error.isNull()) {
        DownloadStats failed;
        failed.error = run.error;
        co_return failed;
    }
    DownloadStats stats = std::move(run.result);
    // Recorded so the next pass can reserve for about this many files.
    lastPassFiles().store(stats.allEntries.size(), std::memory_order_relaxed);
    logRefused(stats.refusedNames);
    // The stats are returned even when this object is gone; only storing the entries needs it.
    if (self) {
        self->storeCategoryEntries(stats);
    }
    co_return stats;
}

void DownloadEntries::storeCategoryEntries(const DownloadStats &stats)
{
    // Inserting replaces each counted category's entries; categories absent from this pass keep
    // their older entries.
    for (auto it = stats.entriesByCategoryId.cbegin(); it != stats.entriesByCategoryId.cend(); ++it)
        _entriesByCategory.insert(it.key(), it.value());
}

QCoro::Task<QString> DownloadEntries::_syncDownloadCountsFromEntries(std::optional<int> loadToken)
{
    QPointer<DownloadEntries> self(this);
    // An unmounted owner or empty rows ends at once with a null string, which means no error.
    if (!_owner.mounted())
        co_return QString();
    Json rows = _owner.rows();
    if (!rows.is_array() || rows.empty())
        co_return QString();
    const DownloadStats stats = co_await _computeGlobalDownloadStats(_orderedDownloadRows(rows));
    if (!stats.ok())
        co_return stats.error;
    // The result is dropped quietly when this object is gone, the owner is unmounted, or a given
    // token no longer matches the owner's. Without a token, only the first two are checked.
    if (!self || (loadToken && *loadToken != _owner.loadToken()) || !_owner.mounted())
        co_return QString();
    // The counts go into the rows as they are now: a load may have replaced them during the pass,
    // and the rows it counted must not come back.
    rows = _owner.rows();
    if (!rows.is_array())
        co_return QString();
    for (Json &row : rows) {
        if (!row.is_object())
            continue;
        const auto counts = stats.countsByCategoryId.constFind(jsonString(row, "id"));
        if (counts == stats.countsByCategoryId.cend())
            continue;
        // Only rows whose id was counted receive nums and totals.
        row["nums"] = counts->nums;
        row["totals"] = counts->totals;
    }
    // The all-entries cache is refreshed as a side effect, timed at the end of the pass.
    _allEntriesCache = stats.allEntries;
    _allEntriesCacheTime = _clock();
    if (_owner.mounted())
        _owner.replaceRows(std::move(rows));
    co_return QString();
}

QCoro::Task<std::optional<DownloadEntryList>> DownloadEntries::_loadCategoryDetailEntries(QString categoryId)
{
    QPointer<DownloadEntries> self(this);
    const Json rows = _owner.rows();
    // A category with no stored entries, or an owner with no rows, triggers a full counting pass.
    // With no rows the pass returns at once, so an unknown category yields an empty list.
    if (!_entriesByCategory.contains(categoryId) || !rows.is_array() || rows.empty()) {
        const QString error = co_await _syncDownloadCountsFromEntries();
        // nullopt means the load failed or this object was destroyed; an empty list means there is
        // nothing to show.
        if (!self)
            co_return std::nullopt;
        if (!error.isNull()) {
            AppLogger::warn(kTagDownload, "details_load failed id=" + categoryId + " error=" + error);
            co_return std::nullopt;
        }
    }
    const DownloadEntryList entries = _entriesByCategory.value(categoryId);
    if (entries.isEmpty())
        co_return DownloadEntryList();
    // Stored done flags may be stale, so presence is checked again on every load.
    DownloadEntryList refreshed = co_await _refreshDownloadEntryDoneStatus(entries);
    co_return refreshed;
}

QCoro::Task<DownloadEntryList> DownloadEntries::_refreshDownloadEntryDoneStatus(DownloadEntryList entries)
{
    // The list is captured by value; the worker checks its own copy and returns it.
    QFuture<DownloadEntryList> checking = QtConcurrent::run([entries]() mutable {
        checkPresence(entries);
        return entries;
    });
    DownloadEntryList refreshed = co_await checking;
    co_return refreshed;
}

QCoro::Task<std::optional<DownloadEntryList>> DownloadEntries::_buildAllDownloadEntries()
{
    QPointer<DownloadEntries> self(this);
    const qint64 now = _clock();
    // The cache is used only when both the list and its time are set and it is at most
    // kAllEntriesCacheMicros old, measured with _clock.
    if (_allEntriesCache && _allEntriesCacheTime && now - *_allEntriesCacheTime <= kAllEntriesCacheMicros)
        co_return *_allEntriesCache;
    const DownloadStats stats = co_await _computeGlobalDownloadStats(_orderedDownloadRows(_owner.rows()));
    if (!stats.ok()) {
        AppLogger::warn(kTagDownload, "queue_load failed error=" + stats.error);
        co_return std::nullopt;
    }
    if (self) {
        _allEntriesCache = stats.allEntries;
        // The cache is timed from when this call started, not when the pass finished.
        _allEntriesCacheTime = now;
    }
    co_return stats.allEntries;
}

void DownloadEntries::_invalidateAllQueueCache()
{
    _allEntriesCache.reset();
    _allEntriesCacheTime.reset();
    // Per-category entries go too, so the next detail load runs a full pass.
    _entriesByCategory.clear();
}

void DownloadEntries::_warnIfSlowSyncIo(const QString &stage, const QElapsedTimer &stopwatch)
{
    const qint64 elapsed = stopwatch.elapsed();
    // Only a time strictly above the threshold is logged.
    if (elapsed > kSlowSyncIoMs)
        AppLogger::warn(QStringLiteral("io"), QStringLiteral("sync_io_slow stage=%1 elapsed_ms=%2 threshold_ms=%3")
                                                  .arg(stage)
                                                  .arg(elapsed)
                                                  .arg(kSlowSyncIoMs));
}
