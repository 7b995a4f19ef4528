#include "screens/downLoad/download_entries.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "screens/downLoad/download_sub_category.h"
#include "sync/media_naming.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTagDownload = QStringLiteral("download");

// The ten data files a build reads, in the order it reads them.
enum DataFile { AboutUs, AboutUsDetails, NewProduct, NewProductDetails, Price, Film, HomeImages, Tree, Works, WorksDetails };
constexpr std::array<const char *, 10> kDataFiles = {
    "-1images.dat", "-1imagesDetails.dat", "-2images.dat", "-2imagesDetails.dat", "-3images.dat",
    "-4images.dat", "-5_1images.dat", "-5images.dat", "-6images.dat", "-6imagesDetails.dat"};

struct CatalogueTexts
{
    QString shopDir;
    std::array<QString, 10> texts; // empty for a missing file
    QString error;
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
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.nsecsElapsed() / 1000;
}

const Json &emptyList()
{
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

// A missing file has not been read and counts as empty; the backup only stands in for a file
// that is there but cannot be read.
QCoro::Task<CatalogueTexts> readCatalogueTexts()
{
    CatalogueTexts result;
    result.shopDir = co_await resolveShopDataDirectory();
    const QString shopDir = result.shopDir;
    QFuture<std::array<bool, 10>> checking = QtConcurrent::run([shopDir] {
        std::array<bool, 10> present{};
        for (std::size_t i = 0; i < kDataFiles.size(); ++i)
            present[i] = QFileInfo::exists(shopDir + u'/' + QLatin1String(kDataFiles[i]));
        return present;
    });
    const std::array<bool, 10> present = co_await checking;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        if (!present[i])
            continue;
        const QString file = shopDir + u'/' + QLatin1String(kDataFiles[i]);
        const TextResult read = co_await RecoveryFileReader::readTextWithBackup(file);
        if (!read.ok) {
            result.error = QLatin1String(kDataFiles[i]) + QStringLiteral(": ") + read.error;
            co_return result;
        }
        result.texts[i] = read.text;
    }
    co_return result;
}

// Empty text and anything but a list decode as the empty list; text that is not JSON fails.
QString decodeCatalogue(const CatalogueTexts &texts, Catalogue &catalogue)
{
    catalogue.shopDir = texts.shopDir;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        catalogue.lists[i] = Json::array();
        if (texts.texts[i].trimmed().isEmpty())
            continue;
        std::optional<Json> value = parseJson(texts.texts[i]);
        if (!value)
            return QStringLiteral("invalid JSON in ") + QLatin1String(kDataFiles[i]);
        if (value->is_array())
            catalogue.lists[i] = std::move(*value);
    }
    return {};
}

// Adds entries of one category build: each file once, its path and presence by the sync's own
// media rule, so the center counts as done exactly what the sync would not fetch again.
class EntryBuilder
{
public:
    explicit EntryBuilder(const QString &shopDir) : _shopDir(shopDir) {}

    void begin()
    {
        entries.clear();
        _seen.clear();
    }

    void add(const QString &dir, const QString &name, const QString &source, const QString &url = {},
             const QString &workTitle = {})
    {
        if (name.isEmpty() || name == QLatin1String("failed"))
            return;
        const QString key = dir + u'|' + name;
        if (_seen.contains(key))
            return;
        _seen.insert(key);
        const auto path = MediaNaming::mediaPath(_shopDir, dir, name);
        if (!path) {
            ++refused;
            return;
        }
        entries.append(DownloadEntry{key, dir, name, source, url, *path, MediaNaming::isUsableFile(*path), workTitle, {}, false});
    }

    DownloadEntryList entries;
    int refused = 0;

private:
    QString _shopDir;
    QSet<QString> _seen;
};

// The entries of any category over one decode of the data files.
class CategoryBuilder
{
public:
    CategoryBuilder(const Catalogue &catalogue, EntryBuilder &builder) : _catalogue(catalogue), _builder(builder) {}

    void build(const QString &categoryId)
    {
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
        QHash<QString, QString> titles;
        for (const Json &record : list(images))
            titles.insert(text(record, "id"), text(record, "title"));
        for (const Json &record : list(images)) {
            const QString id = text(record, "id");
            const QString dir = prefix + u'_' + id;
            _builder.add(dir, text(record, "url1000"), label, {}, titles.value(id));
            _builder.add(dir, text(record, "url2250"), label, {}, titles.value(id));
        }
        const QString detailLabel = label + QStringLiteral("-详情");
        for (const Json &record : list(details)) {
            const QString id = text(record, "id");
            const QString dir = prefix + u'_' + id;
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
        if (!_worksIndexed) {
            _works = indexById(list(Works));
            _details = indexById(list(WorksDetails));
            _worksIndexed = true;
        }
        for (const QString &workId : workIds) {
            const Json *work = _works.value(workId);
            const QString title = work ? text(*work, "title") : QString();
            if (work) {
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

DownloadEntriesResult buildOneCategory(const CatalogueTexts &texts, const QString &categoryId, int &refused)
{
    Catalogue catalogue;
    if (const QString error = decodeCatalogue(texts, catalogue); !error.isNull())
        return {{}, error};
    EntryBuilder builder(catalogue.shopDir);
    CategoryBuilder(catalogue, builder).build(categoryId);
    refused = builder.refused;
    return {builder.entries, {}};
}

DownloadStats countAllRows(const CatalogueTexts &texts, const QList<RowRef> &rows)
{
    DownloadStats stats;
    Catalogue catalogue;
    if (const QString error = decodeCatalogue(texts, catalogue); !error.isNull()) {
        stats.error = error;
        return stats;
    }
    EntryBuilder builder(catalogue.shopDir);
    CategoryBuilder categories(catalogue, builder);
    QSet<QString> counted;
    for (const RowRef &row : rows) {
        builder.begin();
        categories.build(row.id);
        DownloadEntryList rowEntries;
        DownloadCounts counts;
        for (const DownloadEntry &entry : std::as_const(builder.entries)) {
            if (entry.key.isEmpty() || counted.contains(entry.key))
                continue;
            counted.insert(entry.key);
            DownloadEntry copy = entry;
            copy.category = row.name;
            copy.hasCategory = true;
            rowEntries.append(copy);
            stats.allEntries.append(copy);
            ++counts.totals;
            if (copy.done)
                ++counts.nums;
        }
        stats.entriesByCategoryId.insert(row.id, rowEntries);
        stats.countsByCategoryId.insert(row.id, counts);
    }
    stats.refusedNames = builder.refused;
    return stats;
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
    if (!rows.is_array() || rows.empty())
        return Json::array();
    Json ordered = Json::array();
    std::optional<Json> home;
    for (const Json &row : rows) {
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
    const CatalogueTexts texts = co_await readCatalogueTexts();
    if (!texts.error.isNull())
        co_return DownloadEntriesResult{{}, texts.error};
    QFuture<std::pair<DownloadEntriesResult, int>> building = QtConcurrent::run([texts, categoryId] {
        int refused = 0;
        DownloadEntriesResult result = buildOneCategory(texts, categoryId, refused);
        return std::make_pair(result, refused);
    });
    const auto [result, refused] = co_await building;
    logRefused(refused);
    co_return result;
}

QCoro::Task<DownloadStats> DownloadEntries::_computeGlobalDownloadStats(Json rows)
{
    QPointer<DownloadEntries> self(this);
    QList<RowRef> refs;
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        const QString id = jsonString(row, "id");
        if (!id.isEmpty())
            refs.append(RowRef{id, jsonString(row, "name")});
    }
    const CatalogueTexts texts = co_await readCatalogueTexts();
    if (!texts.error.isNull()) {
        DownloadStats failed;
        failed.error = texts.error;
        co_return failed;
    }
    QFuture<DownloadStats> counting = QtConcurrent::run([texts, refs] { return countAllRows(texts, refs); });
    DownloadStats stats = co_await counting;
    if (!stats.ok())
        co_return stats;
    logRefused(stats.refusedNames);
    if (self)
        self->storeCategoryEntries(stats);
    co_return stats;
}

void DownloadEntries::storeCategoryEntries(const DownloadStats &stats)
{
    for (auto it = stats.entriesByCategoryId.cbegin(); it != stats.entriesByCategoryId.cend(); ++it)
        _entriesByCategory.insert(it.key(), it.value());
}

QCoro::Task<QString> DownloadEntries::_syncDownloadCountsFromEntries(std::optional<int> loadToken)
{
    QPointer<DownloadEntries> self(this);
    if (!_owner.mounted())
        co_return QString();
    Json rows = _owner.rows();
    if (!rows.is_array() || rows.empty())
        co_return QString();
    const DownloadStats stats = co_await _computeGlobalDownloadStats(_orderedDownloadRows(rows));
    if (!stats.ok())
        co_return stats.error;
    if (!self || (loadToken && *loadToken != _owner.loadToken()))
        co_return QString();
    for (Json &row : rows) {
        if (!row.is_object())
            continue;
        const auto counts = stats.countsByCategoryId.constFind(jsonString(row, "id"));
        if (counts == stats.countsByCategoryId.cend())
            continue;
        row["nums"] = counts->nums;
        row["totals"] = counts->totals;
    }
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
    if (!_entriesByCategory.contains(categoryId) || !rows.is_array() || rows.empty()) {
        const QString error = co_await _syncDownloadCountsFromEntries();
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
    DownloadEntryList refreshed = co_await _refreshDownloadEntryDoneStatus(entries);
    co_return refreshed;
}

QCoro::Task<DownloadEntryList> DownloadEntries::_refreshDownloadEntryDoneStatus(DownloadEntryList entries)
{
    QFuture<DownloadEntryList> checking = QtConcurrent::run([entries]() mutable {
        for (DownloadEntry &entry : entries) {
            if (!entry.path.isEmpty())
                entry.done = MediaNaming::isUsableFile(entry.path);
        }
        return entries;
    });
    DownloadEntryList refreshed = co_await checking;
    co_return refreshed;
}

QCoro::Task<std::optional<DownloadEntryList>> DownloadEntries::_buildAllDownloadEntries()
{
    QPointer<DownloadEntries> self(this);
    const qint64 now = _clock();
    if (_allEntriesCache && _allEntriesCacheTime && now - *_allEntriesCacheTime <= kAllEntriesCacheMicros)
        co_return *_allEntriesCache;
    const DownloadStats stats = co_await _computeGlobalDownloadStats(_orderedDownloadRows(_owner.rows()));
    if (!stats.ok()) {
        AppLogger::warn(kTagDownload, "queue_load failed error=" + stats.error);
        co_return std::nullopt;
    }
    if (self) {
        _allEntriesCache = stats.allEntries;
        _allEntriesCacheTime = now;
    }
    co_return stats.allEntries;
}

void DownloadEntries::_invalidateAllQueueCache()
{
    _allEntriesCache.reset();
    _allEntriesCacheTime.reset();
    _entriesByCategory.clear();
}

void DownloadEntries::_warnIfSlowSyncIo(const QString &stage, const QElapsedTimer &stopwatch)
{
    const qint64 elapsed = stopwatch.elapsed();
    if (elapsed > kSlowSyncIoMs)
        AppLogger::warn(QStringLiteral("io"), QStringLiteral("sync_io_slow stage=%1 elapsed_ms=%2 threshold_ms=%3")
                                                  .arg(stage)
                                                  .arg(elapsed)
                                                  .arg(kSlowSyncIoMs));
}
