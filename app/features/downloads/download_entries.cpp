#include "features/downloads/download_entries.h"

#include "commons/json_list_field.h"
#include "commons/release_off_thread.h"
#include "commons/shown_text.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "data/catalogue_record_check.h"
#include "features/downloads/download_sub_category.h"
#include "sync/media_folder_probe.h"
#include "sync/media_naming.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTagDownload = QStringLiteral("download");

// The ten data files a build reads, in the order it reads them.
enum DataFile { AboutUs, AboutUsDetails, NewProduct, NewProductDetails, Price, Film, HomeImages, Tree, Works, WorksDetails };
constexpr std::array<const char *, 10> kDataFiles = {
    "-1images.dat", "-1imagesDetails.dat", "-2images.dat", "-2imagesDetails.dat", "-3images.dat",
    "-4images.dat", "-5_1images.dat", "-5images.dat", "-6images.dat", "-6imagesDetails.dat"};

// What each data file must hold, its refused records taken out (the record check's), in the order
// of kDataFiles.
using Check = CatalogueRecordCheck;
constexpr std::array<JsonRecordFilter, 10> kFileFilters = {
    &Check::fileFilter<Check::Kind::entryListFile>, &Check::fileFilter<Check::Kind::entryDetailsFile>,
    &Check::fileFilter<Check::Kind::entryListFile>, &Check::fileFilter<Check::Kind::entryDetailsFile>,
    &Check::fileFilter<Check::Kind::priceFile>,     &Check::fileFilter<Check::Kind::filmFile>,
    &Check::fileFilter<Check::Kind::homeImageFile>, &Check::fileFilter<Check::Kind::shopTypeTree>,
    &Check::fileFilter<Check::Kind::worksListFile>, &Check::fileFilter<Check::Kind::worksDetailsFile>};

// The raw bytes of the ten data files; empty for a missing file. recovered holds what the
// recovery reader gave for a file that could not be used as read: its backup's list, or an empty
// list when neither copy was usable.
struct CatalogueBytes
{
    QString shopDir;
    std::array<QByteArray, 10> bytes;
    std::array<bool, 10> present{};
    std::array<std::shared_ptr<const Json>, 10> recovered{};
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

QString text(const Json &record, const char *key) { return jsonString(record, key); }
// Titles go with each of their files' entries and are only shown: they are taken cut
// (shownJsonString), so a title of megabytes is neither converted whole nor held by every entry.

// Reads every file that was not recovered yet; the indexes of those that cannot be read or are
// not UTF-8, and of a missing one whose backup is there. A missing file without a backup is not
// synced yet and counts as empty.
QList<int> readPresentFiles(CatalogueBytes &files)
{
    QList<int> unreadable;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        if (files.recovered[i])
            continue;
        files.bytes[i].clear();
        const QString path = files.shopDir + u'/' + QLatin1String(kDataFiles[i]);
        QFile file(path);
        files.present[i] = file.exists() || QFileInfo(path).isSymLink();
        if (!files.present[i]) {
            if (QFileInfo::exists(path + QStringLiteral(".bak")))
                unreadable.append(int(i));
            continue;
        }
        if (!RecoveryFileReader::isPlainFile(path) || !file.open(QIODevice::ReadOnly)) {
            unreadable.append(int(i));
            continue;
        }
        files.bytes[i] = file.readAll();
        if (file.error() != QFileDevice::NoError || !files.bytes[i].isValidUtf8())
            unreadable.append(int(i));
    }
    return unreadable;
}

// The indexes of the files that are there but hold no list of records: empty, not JSON, another
// value, or records that the record check refuses every one of.
QList<int> decodeCatalogue(const CatalogueBytes &files, Catalogue &catalogue)
{
    QList<int> unusable;
    catalogue.shopDir = files.shopDir;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
        catalogue.lists[i] = Json::array();
        if (files.recovered[i]) {
            catalogue.lists[i] = *files.recovered[i];
            continue;
        }
        if (!files.present[i])
            continue;
        std::optional<Json> value;
        if (!files.bytes[i].trimmed().isEmpty())
            value = parseJson(files.bytes[i]);
        if (value && kFileFilters[i](*value))
            catalogue.lists[i] = std::move(*value);
        else
            unusable.append(int(i));
    }
    return unusable;
}

template <typename Result>
struct CatalogueRun
{
    QList<int> unreadable;
    QString error;
    Result result{};
};

// Reads, decodes and runs work over the ten data files in one worker trip; only a file that
// cannot be used as read sends the pass back through the recovery reader, then once more (twice
// when another file turned bad meanwhile). A file
// whose backup cannot stand in either counts as empty, so a damaged file never stops the counts.
template <typename Result, typename Work>
QCoro::Task<CatalogueRun<Result>> runOverCatalogue(Work work)
{
    CatalogueBytes files;
    files.shopDir = co_await resolveShopDataDirectory();
    CatalogueRun<Result> run;
    constexpr int kTrips = 2;
    for (int trip = 0; trip <= kTrips; ++trip) {
        QFuture<CatalogueRun<Result>> running = QtConcurrent::run([files, work]() mutable {
            CatalogueRun<Result> out;
            out.unreadable = readPresentFiles(files);
            if (!out.unreadable.isEmpty())
                return out;
            Catalogue catalogue;
            out.unreadable = decodeCatalogue(files, catalogue);
            if (out.unreadable.isEmpty())
                out.result = work(catalogue);
            releaseOffThread(std::move(catalogue));
            return out;
        });
        run = co_await running;
        if (run.unreadable.isEmpty())
            co_return run;
        if (trip == kTrips)
            break;
        for (const int i : std::as_const(run.unreadable)) {
            const QString file = files.shopDir + u'/' + QLatin1String(kDataFiles[std::size_t(i)]);
            QCoro::Task<JsonFileResult> reading =
                RecoveryFileReader::readJsonWithBackup(file, kFileFilters[std::size_t(i)]);
            JsonFileResult read = co_await reading;
            files.recovered[std::size_t(i)] = std::make_shared<const Json>(read.value ? std::move(*read.value) : Json::array());
        }
    }
    run.error = QStringLiteral("data files kept changing while read");
    co_return run;
}

// Threads a counting pass may use, its own included: one fewer than the machine has cores, so
// the UI thread keeps one for building and painting the screen the pass runs for.
int passThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    return std::max(1, std::min(pool->maxThreadCount(), QThread::idealThreadCount()) - 1);
}

// Runs work over [0, count) in chunks, on the calling thread and on as many pool threads as are
// free at once, leaving one core to the UI thread. A pool thread is only taken when it can start
// right away: a caller that is a pool task itself (a pass is) never waits for work queued behind
// it, which with every pool thread busy in such a wait would never run.
template <typename Work>
void runChunked(std::size_t count, const Work &work)
{
    constexpr std::size_t kChunk = 128;
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (;;) {
            const std::size_t begin = next.fetch_add(kChunk, std::memory_order_relaxed);
            if (begin >= count)
                return;
            work(begin, std::min(count, begin + kChunk));
        }
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore finished;
    int helpers = 0;
    const int chunks = int((count + kChunk - 1) / kChunk);
    // Short lists are not worth a thread's start. A helper that has to wait for a core holds its
    // chunk, and with it the whole pass, for a time slice or more.
    const int threads = passThreads();
    const int wanted = count < 2 * kChunk ? 0 : std::min(threads, chunks) - 1;
    for (int i = 0; i < wanted; ++i) {
        if (!pool->tryStart([&drain, &finished] {
                drain();
                finished.release();
            }))
            break;
        ++helpers;
    }
    drain();
    finished.acquire(helpers);
}

// Collects the entries of one category build: each file once, its path and presence by the sync's
// own media rule, so the center counts as done exactly what the sync would not fetch again. Over
// several rows (begin() before each) every file is counted once, in the first row that names it.
// The walk over the data files only drops the files seen before (by their key's characters, no
// text made). The keys, names, paths and presence of the files kept are made on helper threads
// while the walk goes on: each full block of kept files is handed over as the walk leaves it, so
// the disk is asked during the walk instead of after it, and the walk's own thread does what is
// left when it ends (finish()).
class EntryBuilder
{
public:
    struct Built
    {
        QList<DownloadEntryList> rows; // one list per begin(), in order
        int refused = 0;
    };

    // exact: every file is looked at as it is named; only for a walk ambiguous() found.
    explicit EntryBuilder(const QString &shopDir, bool exact = false) : _shopDir(shopDir), _exact(exact), _probe(shopDir)
    {
        // Four helpers about keep up with the walk; more would only hold pool threads that the
        // screen's own reads wait for.
        _maxHelpers = std::min(passThreads() - 1, kMaxHelpers);
    }

    ~EntryBuilder() { joinHelpers(); }

    EntryBuilder(const EntryBuilder &) = delete;
    EntryBuilder &operator=(const EntryBuilder &) = delete;

    // Room for about this many files, so a pass does not grow its index step by step.
    void reserve(qsizetype files)
    {
        _blocks.reserve(std::size_t(files) / kBlock + 1);
        _index.reserve(std::size_t(files));
    }

    // Starts the next row; its entries follow those of the rows before.
    void begin(const std::optional<QString> &category = std::nullopt)
    {
        _category = category;
        if (_exact)
            _rows.append(DownloadEntryList());
        else
            _rowStarts.push_back(_kept);
    }

    void add(const QString &dir, const QString &name, const QString &source, const QString &url = {},
             const QString &workTitle = {})
    {
        addSized(dir, {}, name, source, url, workTitle);
    }

    // The file "<prefix><name>" of dir; the prefix is one of the size prefixes or empty.
    void addSized(const QString &dir, QLatin1StringView prefix, const QString &name, const QString &source,
                  const QString &url = {}, const QString &workTitle = {})
    {
        if (prefix.isEmpty() && (name.isEmpty() || (name.size() == 6 && name == QLatin1String("failed"))))
            return;
        if (_exact) {
            addExact(dir, prefix, name, source, url, workTitle);
            return;
        }
        const int row = int(_rowStarts.size()) - 1;
        // One lookup per name: seen in this row, or named by an earlier one.
        const FileKey named{&dir, prefix, &name, keyHash(dir, prefix, name)};
        const auto seen = _index.find(named);
        if (seen != _index.end()) {
            Sighting &slot = seen->second;
            if (slot.row == row)
                return;
            slot.row = row;
            // A later row names a file an earlier row named: skipped when that one is kept, one
            // more refusal when it is refused (the same folder and name get the same answer).
            // A helper may be making this file's entry now: only what it never writes is touched.
            Pending &first = pendingAt(std::size_t(slot.pending));
            ++first.alsoNamedBy;
            // The same key from another folder ("a|b" + "c" and "a" + "b|c") may get another
            // answer: such a walk is run again with every file looked at in turn.
            if (first.entry.dir != dir)
                _ambiguous = true;
            return;
        }
        if (_kept % kBlock == 0)
            _blocks.push_back(std::make_unique<Pending[]>(kBlock));
        Pending &pending = _blocks.back()[_kept % kBlock];
        pending.entry = DownloadEntry{QString(), dir, QString(), source, url, QString(), false, workTitle,
                                      _category.value_or(QString()), _category.has_value()};
        pending.prefix = prefix;
        pending.rawName = name;
        // The index keeps the key of the file's own copy, which stays where it is until finish().
        _index.emplace(FileKey{&pending.entry.dir, pending.prefix, &pending.rawName, named.hash},
                       Sighting{int(_kept), row});
        ++_kept;
        if (_kept % kBlock == 0)
            handOver(_blocks.back().get(), kBlock);
    }

    // True when the deferred build cannot give the answers a file-by-file one would.
    bool ambiguous() const { return _ambiguous; }

    Built finish()
    {
        Built built;
        built.refused = _exactRefused;
        if (_exact) {
            built.rows = std::move(_rows);
            return built;
        }
        // The last block, not full, is made here, then whatever the helpers have not taken yet.
        if (_kept % kBlock != 0)
            materializeBlock(_blocks.back().get(), _kept % kBlock);
        joinHelpers();
        releaseOffThread(std::exchange(_index, {}));
        built.rows.reserve(qsizetype(_rowStarts.size()));
        for (std::size_t row = 0; row < _rowStarts.size(); ++row) {
            const std::size_t end = row + 1 < _rowStarts.size() ? _rowStarts[row + 1] : _kept;
            DownloadEntryList entries;
            entries.reserve(qsizetype(end - _rowStarts[row]));
            for (std::size_t i = _rowStarts[row]; i < end; ++i) {
                Pending &pending = pendingAt(i);
                if (pending.refused)
                    built.refused += 1 + pending.alsoNamedBy;
                else
                    entries.append(std::move(pending.entry));
            }
            built.rows.append(std::move(entries));
        }
        releaseOffThread(std::move(_blocks));
        return built;
    }

private:
    static constexpr std::size_t kBlock = 128;
    static constexpr int kMaxHelpers = 4;

    // A file kept by the walk. The walk writes entry.dir, prefix and rawName before handing the
    // file over and never changes them; the helper then writes the rest of the entry and refused.
    struct Pending
    {
        DownloadEntry entry;
        QLatin1StringView prefix;
        QString rawName;
        int alsoNamedBy = 0; // later rows that named it too
        bool refused = false;
    };
    // A file's key as its parts, with their hash: looking a file up makes no text. The same
    // characters split otherwise ("a|b" + "c" and "a" + "b|c") are the same key.
    struct FileKey
    {
        const QString *dir;
        QLatin1StringView prefix;
        const QString *name;
        quint64 hash;
        bool operator==(const FileKey &other) const { return sameKey(*this, other); }
    };
    struct FileKeyHash
    {
        std::size_t operator()(const FileKey &key) const { return std::size_t(key.hash); }
    };
    // Where the file was kept, and the last row that named it.
    struct Sighting
    {
        int pending = -1;
        int row = -1;
    };
    // Blocks handed over by the walk and not taken yet, and the helpers that take them.
    struct Handoff
    {
        std::mutex mutex;
        std::condition_variable handed; // a block was handed over, or the walk ended
        std::condition_variable left; // a helper left
        std::deque<std::pair<Pending *, std::size_t>> blocks;
        bool closed = false;
        int helpers = 0;
        int sleeping = 0;
    };

    Pending &pendingAt(std::size_t i) { return _blocks[i / kBlock][i % kBlock]; }

    void materializeBlock(Pending *block, std::size_t count) const
    {
        for (std::size_t i = 0; i < count; ++i)
            block[i].refused = !materialize(block[i].prefix, block[i].rawName, block[i].entry);
    }

    // Takes blocks until none is left; a helper (untilClosed) also sleeps until the walk hands
    // over the next one or ends.
    void takeBlocks(bool untilClosed)
    {
        std::unique_lock lock(_handoff.mutex);
        for (;;) {
            if (!_handoff.blocks.empty()) {
                const auto [block, count] = _handoff.blocks.front();
                _handoff.blocks.pop_front();
                lock.unlock();
                materializeBlock(block, count);
                lock.lock();
                continue;
            }
            if (!untilClosed || _handoff.closed)
                return;
            ++_handoff.sleeping;
            _handoff.handed.wait(lock);
            --_handoff.sleeping;
        }
    }

    // Hands a full block to the helpers. A sleeping helper is woken; a helper more is asked for
    // while blocks wait untaken (a woken helper may not have a core yet). Short lists are not
    // worth a thread's start, so none comes before the second block. A pool thread is only taken
    // when it can start right away: the walk runs on a pool thread itself and never waits for
    // work queued behind it.
    void handOver(Pending *block, std::size_t count)
    {
        bool wake = false;
        bool moreHelp = false;
        {
            std::lock_guard lock(_handoff.mutex);
            _handoff.blocks.emplace_back(block, count);
            wake = _handoff.sleeping > 0;
            moreHelp = _kept >= 2 * kBlock && _handoff.blocks.size() > std::size_t(_handoff.sleeping)
                       && _handoff.helpers < _maxHelpers;
            if (moreHelp)
                ++_handoff.helpers;
        }
        if (wake)
            _handoff.handed.notify_one();
        if (moreHelp && !QThreadPool::globalInstance()->tryStart([this] { helperRun(); })) {
            std::lock_guard lock(_handoff.mutex);
            --_handoff.helpers;
            _maxHelpers = _handoff.helpers;
        }
    }

    void helperRun()
    {
        takeBlocks(true);
        std::lock_guard lock(_handoff.mutex);
        --_handoff.helpers;
        _handoff.left.notify_all();
    }

    // Ends the hand-over: takes the blocks left on this thread and waits for every helper to go.
    void joinHelpers()
    {
        {
            std::lock_guard lock(_handoff.mutex);
            if (_handoff.closed)
                return;
            _handoff.closed = true;
        }
        _handoff.handed.notify_all();
        takeBlocks(false);
        std::unique_lock lock(_handoff.mutex);
        _handoff.left.wait(lock, [this] { return _handoff.helpers == 0; });
    }

    // FNV-1a over the key's characters "<dir>|<prefix><name>", then mixed: equal keys hash alike
    // however they are split.
    static quint64 keyHash(const QString &dir, QLatin1StringView prefix, const QString &name)
    {
        quint64 hash = 0xcbf29ce484222325ull;
        const auto feed = [&hash](char16_t unit) { hash = (hash ^ unit) * 0x100000001b3ull; };
        for (const QChar c : dir)
            feed(c.unicode());
        feed(u'|');
        for (const char c : prefix)
            feed(char16_t(uchar(c)));
        for (const QChar c : name)
            feed(c.unicode());
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return hash;
    }

    static QString joinKey(const QString &dir, QLatin1StringView prefix, const QString &name)
    {
        QString key;
        key.reserve(dir.size() + prefix.size() + name.size() + 1);
        key.append(dir).append(u'|').append(prefix).append(name);
        return key;
    }

    static bool sameKey(const FileKey &a, const FileKey &b)
    {
        if (a.hash != b.hash)
            return false;
        if (a.dir->size() == b.dir->size() && a.prefix.size() == b.prefix.size())
            return *a.name == *b.name && a.prefix == b.prefix && *a.dir == *b.dir;
        if (a.dir->size() + a.prefix.size() + a.name->size() != b.dir->size() + b.prefix.size() + b.name->size())
            return false;
        return joinKey(*a.dir, a.prefix, *a.name) == joinKey(*b.dir, b.prefix, *b.name);
    }

    // The key, name, path and presence of a file; false (path left null) when the media rule
    // refuses it.
    bool materialize(QLatin1StringView prefix, const QString &rawName, DownloadEntry &entry) const
    {
        if (prefix.isEmpty()) {
            entry.name = rawName;
        } else {
            entry.name.reserve(prefix.size() + rawName.size());
            entry.name.append(prefix).append(rawName);
        }
        entry.key.reserve(entry.dir.size() + entry.name.size() + 1);
        entry.key.append(entry.dir).append(u'|').append(entry.name);
        auto path = MediaNaming::mediaPath(_shopDir, entry.dir, entry.name);
        if (!path)
            return false;
        entry.path = std::move(*path);
        entry.done = _probe.usable(entry.dir, entry.name, entry.path);
        return true;
    }

    // The file-by-file build: each file is looked at when named, and a refused one is looked at
    // again (and counted again) by each later row that names it.
    void addExact(const QString &dir, QLatin1StringView prefix, const QString &name, const QString &source,
                  const QString &url, const QString &workTitle)
    {
        const int row = int(_rows.size()) - 1;
        ExactSighting &sighting = _seen[joinKey(dir, prefix, name)];
        if (sighting.taken || sighting.row == row)
            return;
        sighting.row = row;
        DownloadEntry entry{QString(), dir, QString(), source, url, QString(), false, workTitle,
                            _category.value_or(QString()), _category.has_value()};
        if (!materialize(prefix, name, entry)) {
            ++_exactRefused;
            return;
        }
        sighting.taken = true;
        _rows.last().append(std::move(entry));
    }

    struct ExactSighting
    {
        int row = -1;
        bool taken = false;
    };

    QString _shopDir;
    bool _exact;
    MediaFolderProbe _probe;
    std::optional<QString> _category;
    QList<DownloadEntryList> _rows; // the file-by-file build's
    std::vector<std::size_t> _rowStarts; // each row's first kept file
    std::vector<std::unique_ptr<Pending[]>> _blocks;
    std::size_t _kept = 0;
    std::unordered_map<FileKey, Sighting, FileKeyHash> _index;
    bool _ambiguous = false;
    QHash<QString, ExactSighting> _seen;
    int _exactRefused = 0;
    int _maxHelpers = 0;
    Handoff _handoff;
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
            _builder.addSized(dir, QLatin1StringView(prefix), name, source, {}, workTitle);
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
            titles.insert(text(record, "id"), shownJsonString(record, "title"));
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
            for (const Json &detail : jsonListField(record, "details"))
                addSizes(dir, text(detail, "name"), detailLabel, titles.value(id), {"100_", "1000_", "2250_"});
        }
    }

    void buildPrice()
    {
        for (const Json &store : list(Price)) {
            for (const Json &package : jsonListField(store, "taocans")) {
                const QString dir = QStringLiteral("-3_") + text(package, "id");
                const QString title = shownJsonString(package, "title");
                _builder.add(dir, text(package, "url1000"), QStringLiteral("价目表封面"), {}, title);
                _builder.add(dir, text(package, "url2250"), QStringLiteral("价目表封面"), {}, title);
                for (const Json &detail : jsonListField(package, "details")) {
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
            for (const Json &film : jsonListField(store, "mvs")) {
                const QString dir = QStringLiteral("-4_") + text(film, "id");
                QString title = shownJsonString(film, "title");
                if (title.isEmpty())
                    title = shownJsonString(film, "videotitle");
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
            for (const Json &child : jsonListField(record, "child")) {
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
            const QString title = work ? shownJsonString(*work, "title") : QString();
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
            for (const Json &detail : jsonListField(*details, "details"))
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

// Runs walk over a builder and finishes it; a walk the deferred build cannot answer alike is run
// again with every file looked at in turn.
template <typename Walk>
EntryBuilder::Built buildEntries(const QString &shopDir, qsizetype expectedFiles, const Walk &walk)
{
    EntryBuilder builder(shopDir);
    builder.reserve(expectedFiles);
    walk(builder);
    if (!builder.ambiguous())
        return builder.finish();
    EntryBuilder exact(shopDir, true);
    walk(exact);
    return exact.finish();
}

std::pair<DownloadEntryList, int> buildOneCategory(const Catalogue &catalogue, const QString &categoryId)
{
    EntryBuilder::Built built = buildEntries(catalogue.shopDir, 0, [&](EntryBuilder &builder) {
        builder.begin();
        CategoryBuilder(catalogue, builder).build(categoryId);
    });
    return {built.rows.value(0), built.refused};
}

// Whether each entry's file is there. The lookups are independent and most of a pass's time, so
// a long list is looked up on several threads at once.
void checkPresence(DownloadEntryList &entries)
{
    DownloadEntry *const data = entries.data();
    runChunked(std::size_t(entries.size()), [data](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!data[i].path.isEmpty())
                data[i].done = MediaNaming::isUsableFile(data[i].path);
        }
    });
}

DownloadStats countAllRows(const Catalogue &catalogue, const QList<RowRef> &rows, qsizetype expectedFiles)
{
    EntryBuilder::Built built = buildEntries(catalogue.shopDir, expectedFiles, [&](EntryBuilder &builder) {
        CategoryBuilder categories(catalogue, builder);
        for (const RowRef &row : rows) {
            builder.begin(row.name);
            categories.build(row.id);
        }
    });
    DownloadStats stats;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const DownloadEntryList &rowEntries = built.rows[i];
        DownloadCounts counts;
        for (const DownloadEntry &entry : rowEntries) {
            ++counts.totals;
            if (entry.done)
                ++counts.nums;
        }
        stats.entryCount += rowEntries.size();
        stats.entriesByCategoryId.insert(rows[i].id, rowEntries);
        stats.countsByCategoryId.insert(rows[i].id, counts);
    }
    stats.rowEntries = std::move(built.rows);
    stats.refusedNames = built.refused;
    return stats;
}

std::atomic<qsizetype> &lastPassFiles()
{
    static std::atomic<qsizetype> files{0};
    return files;
}

// The rows a pass counts: those with a map and an id, in the order given.
QList<RowRef> rowRefsOf(const Json &rows)
{
    QList<RowRef> refs;
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        const QString id = jsonString(row, "id");
        if (!id.isEmpty())
            refs.append(RowRef{id, jsonString(row, "name")});
    }
    return refs;
}

DownloadEntryList joinRows(const QList<DownloadEntryList> &rows)
{
    qsizetype total = 0;
    for (const DownloadEntryList &row : rows)
        total += row.size();
    DownloadEntryList all;
    all.reserve(total);
    for (const DownloadEntryList &row : rows)
        all.append(row);
    return all;
}

void logRefused(int refused)
{
    // The data files keep names the media path rule refuses; such a file is never looked at.
    if (refused > 0)
        AppLogger::warn(kTagDownload, QStringLiteral("download_entries_refused_names count=%1").arg(refused));
}

} // namespace

DownloadEntryList DownloadStats::allEntries() const { return joinRows(rowEntries); }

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
        const auto id = row.is_object() ? row.find("id") : row.end();
        if (id != row.end() && id->is_string() && id->get_ref<const std::string &>() == "home")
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
    QPointer<DownloadEntries> self(this);
    const QList<RowRef> refs = rowRefsOf(rows);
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
    lastPassFiles().store(stats.entryCount, std::memory_order_relaxed);
    logRefused(stats.refusedNames);
    if (self)
        self->storeCategoryEntries(stats);
    co_return stats;
}

void DownloadEntries::acceptStats(const DownloadStats &stats)
{
    lastPassFiles().store(stats.entryCount, std::memory_order_relaxed);
    logRefused(stats.refusedNames);
    storeCategoryEntries(stats);
}

QCoro::Task<> DownloadEntries::prefetchCounts(int loadToken, RowsFromTree rowsFromTree)
{
    QPointer<DownloadEntries> self(this);
    CatalogueBytes files;
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    files.shopDir = co_await resolving;
    if (!self)
        co_return;
    const qsizetype expectedFiles = lastPassFiles().load(std::memory_order_relaxed);
    // Only a direct read is tried: a file that needs its backup leaves the load to its own pass.
    _prefetch.emplace(loadToken, QtConcurrent::run([files, rowsFromTree, expectedFiles]() mutable {
        PrefetchedPass pass;
        if (!readPresentFiles(files).isEmpty())
            return pass;
        Catalogue catalogue;
        if (!decodeCatalogue(files, catalogue).isEmpty())
            return pass;
        const QList<RowRef> refs = rowRefsOf(_orderedDownloadRows(rowsFromTree(catalogue.lists[Tree])));
        for (const RowRef &ref : refs) {
            pass.rowIds.append(ref.id);
            pass.rowNames.append(ref.name);
        }
        pass.stats = countAllRows(catalogue, refs, expectedFiles);
        pass.ok = true;
        releaseOffThread(std::move(catalogue));
        return pass;
    }));
}

void DownloadEntries::storeCategoryEntries(const DownloadStats &stats)
{
    QHash<QString, DownloadEntryList> previous = _entriesByCategory;
    for (auto it = stats.entriesByCategoryId.cbegin(); it != stats.entriesByCategoryId.cend(); ++it)
        _entriesByCategory.insert(it.key(), it.value());
    releaseOffThread(std::move(previous));
}

void DownloadEntries::storeAllEntries(const DownloadStats &stats, qint64 now)
{
    if (_allEntriesCache)
        releaseOffThread(std::move(*_allEntriesCache));
    if (_allEntriesJoined)
        releaseOffThread(std::move(*_allEntriesJoined));
    _allEntriesCache = stats.rowEntries;
    _allEntriesJoined.reset();
    _allEntriesCacheTime = now;
}

QCoro::Task<QString> DownloadEntries::_syncDownloadCountsFromEntries(std::optional<int> loadToken)
{
    QPointer<DownloadEntries> self(this);
    if (!_owner.mounted())
        co_return QString();
    Json rows = _owner.rows();
    if (!rows.is_array() || rows.empty())
        co_return QString();
    const Json ordered = _orderedDownloadRows(rows);
    std::optional<DownloadStats> prefetched;
    if (_prefetch) {
        const auto [prefetchToken, future] = std::move(*_prefetch);
        _prefetch.reset();
        if (loadToken && *loadToken == prefetchToken) {
            QFuture<PrefetchedPass> waiting = future;
            PrefetchedPass pass = co_await waiting;
            if (!self)
                co_return QString();
            QStringList ids;
            QStringList names;
            for (const RowRef &ref : rowRefsOf(ordered)) {
                ids.append(ref.id);
                names.append(ref.name);
            }
            if (pass.ok && pass.rowIds == ids && pass.rowNames == names) {
                acceptStats(pass.stats);
                prefetched = std::move(pass.stats);
            }
        }
    }
    DownloadStats stats;
    if (prefetched) {
        stats = std::move(*prefetched);
    } else {
        QCoro::Task<DownloadStats> counting = _computeGlobalDownloadStats(ordered);
        stats = co_await counting;
    }
    if (!stats.ok())
        co_return stats.error;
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
        row["nums"] = counts->nums;
        row["totals"] = counts->totals;
    }
    storeAllEntries(stats, _clock());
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
    if (_allEntriesCache && _allEntriesCacheTime && now - *_allEntriesCacheTime <= kAllEntriesCacheMicros) {
        if (!_allEntriesJoined)
            _allEntriesJoined = joinRows(*_allEntriesCache);
        co_return *_allEntriesJoined;
    }
    const DownloadStats stats = co_await _computeGlobalDownloadStats(_orderedDownloadRows(_owner.rows()));
    if (!stats.ok()) {
        AppLogger::warn(kTagDownload, "queue_load failed error=" + stats.error);
        co_return std::nullopt;
    }
    DownloadEntryList all = stats.allEntries();
    if (self) {
        storeAllEntries(stats, now);
        _allEntriesJoined = all;
    }
    co_return all;
}

void DownloadEntries::_invalidateAllQueueCache()
{
    _allEntriesCache.reset();
    _allEntriesJoined.reset();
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
