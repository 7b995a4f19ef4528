/*
 * Runs the photo clean-up: it asks the server, or the local data files when the server cannot be
 * reached, which media names are still in use, and deletes the other stored files through
 * OrphanMediaFolders on worker threads. start() allows one run per process through a shared
 * completer. _run() gathers the film and work ids and the media listing, then picks _runOnline()
 * or _runOffline() by whether the home request failed. Both paths walk the one listing taken at
 * the start, pick each kind's folders with classify() and test each file with a keep predicate.
 * Every deletion passes over files that a download or an sRGB conversion is still writing. Only an
 * online run that has all three answers goes on to remove whole folders that nothing keeps.
 */
#include "sync/orphan_photo_cleaner.h"

#include "commons/async_completer.h"
#include "commons/net/media_download_service.h"
#include "commons/platform/image_srgb_normalizer.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "sync/home_catalogue_requests.h"
#include "sync/media_naming.h"

#include <QtConcurrent>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTag = QStringLiteral("storage");
const QString kHomeImagesFolder = QStringLiteral("-5_1");
const QString kLogosFolder = QStringLiteral("-7_1");
const QString kPartSuffix = QStringLiteral(".part");

using Outcome = QList<OrphanPhotoCleaner::Unjudged>;

// The process-wide slot for the run in progress. start() sets it before the run does any work and
// resets it when the run ends; a start() made meanwhile waits on the completer it finds here.
std::shared_ptr<AsyncCompleter<Outcome>> &currentRun()
{
    static std::shared_ptr<AsyncCompleter<Outcome>> run;
    return run;
}

// The name without its extension: the part before the last dot, unless that dot comes first.
QString withoutExtension(const QString &name)
{
    // Examples: "-3_12.jpg" gives "-3_12"; ".hidden" has its only dot at index 0 and stays as it
    // is; "abc" has no dot (-1) and stays as it is.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

const char *kindName(OrphanKind kind)
{
    switch (kind) {
    case OrphanKind::aboutUs:
        return "aboutUs";
    case OrphanKind::xinpin:
        return "xinpin";
    case OrphanKind::taocan:
        return "taocan";
    case OrphanKind::film:
        return "film";
    case OrphanKind::works:
        return "works";
    }
    return "unknown";
}

void warnKindSkipped(const char *kind, const QStringList &files)
{
    AppLogger::warn(kTag, QStringLiteral("orphan_photo_offline_kind_skipped kind=%1 reason=no_readable_data_file files=%2")
                              .arg(QLatin1String(kind), files.join(QLatin1Char(','))));
}

} // namespace

// The state of one run, passed by reference to _run and its helpers. start() holds it in a
// shared_ptr, so it lives as long as the run is awaited.
struct OrphanPhotoCleaner::Run
{
    QString shopDir;
    QString mediaRoot;
    QSet<QString> filmIds;
    // This run's works once they are complete, else the works of "-6images.dat".
    QSet<QString> workIds;
    // Taken once, before any deletion. Every later step picks its files from this listing, not
    // from a fresh one.
    OrphanMediaFolders::Listing listing;
    // Filled only by the offline path; it is what start() completes with.
    Outcome unjudged;
};

OrphanPhotoCleaner::OrphanPhotoCleaner(DioClient client) : _client(std::move(client)) {}

bool OrphanPhotoCleaner::isRunning() { return currentRun() != nullptr; }

QCoro::Task<QList<OrphanPhotoCleaner::Unjudged>> OrphanPhotoCleaner::start()
{
    // Taken before the first suspension: the caller may drop this cleaner while the run goes on.
    const auto self = std::make_shared<OrphanPhotoCleaner>(*this);
    // A second caller starts nothing: it waits for the outcome of the run in progress.
    if (const auto running = currentRun()) {
        Outcome outcome = co_await running->wait();
        co_return outcome;
    }
    const auto done = AsyncCompleter<Outcome>::create();
    // Set before the run's first co_await, so a start() made while this run is suspended finds it.
    currentRun() = done;
    auto run = std::make_shared<Run>();
    std::optional<QString> error;
    // Errors and exceptions alike end in a log line, never in the task's result, so start() always
    // completes with the unjudged list.
    try {
        QCoro::Task<std::optional<QString>> running = self->_run(*run);
        error = co_await running;
    } catch (const std::exception &exception) {
        error = QString::fromUtf8(exception.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (error)
        AppLogger::warn(kTag, QStringLiteral("orphan_photo_clean_failed err=%1").arg(*error));
    // The slot is cleared before the waiters are released, so isRunning() is already false when
    // they resume.
    currentRun().reset();
    done->complete(run->unjudged);
    co_return run->unjudged;
}

// A missing file yields no ids and no warning; a file that exists but has no list in either copy
// logs a warning. Entries that are not objects, stores without an "mvs" array, and films without a
// non-null id are skipped.
QCoro::Task<QSet<QString>> OrphanPhotoCleaner::_loadFilmIdsFromLocalDat(QString shopDir)
{
    QSet<QString> ids;
    const OrphanKeepNames::DataFile file = co_await OrphanKeepNames::readDataFile(shopDir, QStringLiteral("-4images.dat"));
    if (!file.exists)
        co_return ids;
    if (!file.value) {
        AppLogger::warn(kTag, QStringLiteral("load_film_ids_failed error=no list in -4images.dat or its backup"));
        co_return ids;
    }
    for (const Json &store : *file.value) {
        if (!store.is_object())
            continue;
        const auto films = store.find("mvs");
        if (films == store.end() || !films->is_array())
            continue;
        for (const Json &film : *films) {
            if (!film.is_object() || !film.contains("id") || film.at("id").is_null())
                continue;
            ids.insert(jsonText(film.at("id")));
        }
    }
    co_return ids;
}

std::optional<OrphanKind> OrphanPhotoCleaner::classify(const QString &folderName, const QSet<QString> &filmIds,
                                                       const QSet<QString> &workIds)
{
    const QString name = withoutExtension(folderName);
    // The tests run in order and the first match wins. Example: "-2_-4" is xinpin. A bare "12"
    // that is a film id and no work id is film; if it is also a work id it falls through to works.
    // "-5_1", any name with "-6", and "-7_1" give nullopt.
    if (name.contains(QLatin1String("-1")))
        return OrphanKind::aboutUs;
    if (name.contains(QLatin1String("-2")))
        return OrphanKind::xinpin;
    if (name.contains(QLatin1String("-3")))
        return OrphanKind::taocan;
    // A bare film id may also be a work's id: a work's photos are never judged by film keys.
    const bool filmIdFolder = filmIds.contains(name) && !workIds.contains(name);
    if (name.contains(QLatin1String("-4")) || filmIdFolder)
        return OrphanKind::film;
    if (!name.contains(QLatin1String("-5")) && !name.contains(QLatin1String("-6")) && name != kLogosFolder)
        return OrphanKind::works;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrphanPhotoCleaner::_run(Run &run)
{
    // Film and work ids come from the local data files first; online, the works fetched later
    // replace workIds.
    run.shopDir = co_await resolveShopDataDirectory();
    run.mediaRoot = MediaNaming::mediaRoot(run.shopDir);
    run.filmIds = co_await _loadFilmIdsFromLocalDat(run.shopDir);
    run.workIds = co_await OrphanKeepNames::localWorkIds(run.shopDir);
    // The listing blocks on the file system, so it runs on a worker thread. A listing error ends
    // the run before anything is deleted.
    QFuture<OrphanMediaFolders::Listing> listed =
        QtConcurrent::run([root = run.mediaRoot] { return OrphanMediaFolders::list(root); });
    run.listing = co_await listed;
    if (run.listing.error)
        co_return run.listing.error;

    HomeCatalogueRequests requests(_client, SharedHelper::getString(QStringLiteral("keynumber")));
    const PostResult home = co_await requests.postHomeData();
    // Only a failed home request sends the run offline. Any other result takes the online path,
    // where a request that was not answered just keeps its kind whole.
    if (home.isFailed()) {
        QCoro::Task<std::optional<QString>> offline = _runOffline(run);
        co_return co_await offline;
    }
    QCoro::Task<std::optional<QString>> online = _runOnline(run, requests, home);
    co_return co_await online;
}

QCoro::Task<std::optional<QString>> OrphanPhotoCleaner::_runOnline(Run &run, HomeCatalogueRequests &requests, PostResult home)
{
    QString error;
    QSet<QString> keepFolders;

    const bool homeAnswered = home.isSuccess();
    if (homeAnswered) {
        // An answered reply whose body is not in the expected form ends the run with the error
        // instead of deleting by it.
        const auto names = OrphanKeepNames::homeImageNames(home.json().value_or(Json()), &error);
        if (!names)
            co_return error;
        const std::optional<QString> failed = co_await _deleteHomeImages(run, *names);
        if (failed)
            co_return failed;
        // When the name list is empty, every file of "-5_1" has just been deleted. The folder is
        // then left out of keepFolders, so the folder pass may remove it.
        if (!names->isEmpty())
            keepFolders.insert(kHomeImagesFolder);
    }

    const PostResult cate = co_await requests.postCatalogueParts();
    const bool cateAnswered = cate.isSuccess();
    std::optional<OrphanKeepNames::CatalogueOnline> kinds;
    if (cateAnswered) {
        kinds = OrphanKeepNames::catalogueKinds(cate.json().value_or(Json()), &error);
        if (!kinds)
            co_return error;
    }

    // The works are fetched before the four kinds are cleaned, so that a folder named by a film
    // id that is also a current work's id is judged as the work's.
    HomeCatalogueRequests::WorksPages pages =
        co_await requests.fetchWorksPages(HomeCatalogueRequests::homeStartupWorksLimits(), HomeCatalogueRequests::PageRule::codeOne);
    if (pages.outcome.error)
        co_return pages.outcome.error;
    std::optional<OrphanKeepNames::Online> works;
    // With incomplete pages, works stays empty: no work's file is deleted and the folder pass is
    // skipped.
    if (pages.outcome.complete) {
        using Built = std::pair<std::optional<OrphanKeepNames::Online>, QString>;
        // The keys are built off the calling thread; the result and the error text come back as a
        // pair.
        QFuture<Built> building = QtConcurrent::run([records = std::move(pages.works)] {
            QString failure;
            auto keep = OrphanKeepNames::works(records, &failure);
            return Built{std::move(keep), failure};
        });
        Built built = co_await building;
        if (!built.first)
            co_return built.second;
        works = std::move(built.first);
        // Replaces the ids read from "-6images.dat" for every classify() that follows.
        run.workIds = works->folders;
    }

    if (kinds) {
        // Index i is the OrphanKind of the same value: aboutUs, xinpin, taocan, film.
        for (int i = 0; i < int(kinds->size()); ++i) {
            const OrphanKeepNames::Online &keep = (*kinds)[i];
            keepFolders.unite(keep.folders);
            // A file is kept when the key built from the folder's name (not its path) and the file
            // name is one of the kind's keys.
            auto spared = [&keep](const QString &folder, const QString &file) {
                return keep.keys.contains(OrphanKeepNames::key(folder, file));
            };
            const std::optional<QString> failed = co_await _deleteUnkept(run, OrphanKind(i), spared);
            if (failed)
                co_return failed;
        }
    }
    if (works) {
        keepFolders.unite(works->folders);
        const OrphanKeepNames::Online &keep = *works;
        auto spared = [&keep](const QString &folder, const QString &file) {
            return keep.keys.contains(OrphanKeepNames::key(folder, file));
        };
        const std::optional<QString> failed = co_await _deleteUnkept(run, OrphanKind::works, spared);
        if (failed)
            co_return failed;
    }

    // The index video folder and the logos folder are never removed by the folder pass.
    keepFolders.insert(MediaNaming::kIndexVideoFolder);
    keepFolders.insert(kLogosFolder);
    // Whole folders are removed only with all three answers, since a folder left out of
    // keepFolders only because a request went unanswered would otherwise be deleted.
    if (homeAnswered && cateAnswered && works) {
        QCoro::Task<std::optional<QString>> pass = _folderPass(run, keepFolders);
        co_return co_await pass;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrphanPhotoCleaner::_runOffline(Run &run)
{
    const OrphanKeepNames::Offline offline = co_await OrphanKeepNames::fromDataFiles(run.shopDir);
    if (offline.homeImages.names) {
        const std::optional<QString> failed = co_await _deleteHomeImages(run, *offline.homeImages.names);
        if (failed)
            co_return failed;
    } else {
        warnKindSkipped("homeImages", offline.homeImages.unreadable);
        run.unjudged.append(Unjudged::homeImages);
    }
    for (int i = 0; i < kOrphanKindCount; ++i) {
        const OrphanKeepNames::KindResult &kind = offline.kinds[i];
        if (!kind.names) {
            warnKindSkipped(kindName(OrphanKind(i)), kind.unreadable);
            // Unjudged(i + 1) relies on Unjudged listing homeImages first and then the OrphanKind
            // values in the same order.
            run.unjudged.append(Unjudged(i + 1));
            continue;
        }
        const QSet<QString> &names = *kind.names;
        // Offline names are plain file names, so the folder is ignored: a name kept in one folder
        // of the kind is kept in every folder of the kind.
        auto spared = [&names](const QString &, const QString &file) { return names.contains(file); };
        const std::optional<QString> failed = co_await _deleteUnkept(run, OrphanKind(i), spared);
        if (failed)
            co_return failed;
    }
    co_return std::nullopt;
}

// Example: "a.jpg.part" in folder F is kept while F/a.jpg is downloading. A temporary copy is kept
// while the file ImageSrgbNormalizer names for it is being converted. An empty name from it means
// the file is no temporary copy.
bool OrphanPhotoCleaner::_isBeingWritten(const QString &folderPath, const QString &fileName)
{
    if (fileName.endsWith(kPartSuffix)) {
        const QString target = folderPath + QLatin1Char('/') + fileName.chopped(kPartSuffix.size());
        if (MediaDownloadService::instance().isDownloading(target))
            return true;
    }
    const QString converted = ImageSrgbNormalizer::convertedFileOfTemporary(fileName);
    return !converted.isEmpty() && ImageSrgbNormalizer::isConverting(folderPath + QLatin1Char('/') + converted);
}

// Only the folder named "-5_1" is judged here; classify() gives nullopt for it, so _deleteUnkept
// never touches it.
QCoro::Task<std::optional<QString>> OrphanPhotoCleaner::_deleteHomeImages(Run &run, const QSet<QString> &names)
{
    QStringList paths;
    for (const OrphanMediaFolders::Folder &folder : run.listing.folders) {
        if (folder.name != kHomeImagesFolder)
            continue;
        for (const QString &file : folder.files) {
            if (!names.contains(file) && !_isBeingWritten(folder.path, file))
                paths.append(folder.path + QLatin1Char('/') + file);
        }
    }
    QCoro::Task<std::optional<QString>> deleting = _deletePaths(run, paths);
    co_return co_await deleting;
}

QCoro::Task<std::optional<QString>> OrphanPhotoCleaner::_deleteUnkept(
    Run &run, OrphanKind kind, std::function<bool(const QString &folder, const QString &file)> keep)
{
    QStringList paths;
    for (const OrphanMediaFolders::Folder &folder : run.listing.folders) {
        if (classify(folder.name, run.filmIds, run.workIds) != kind)
            continue;
        for (const QString &file : folder.files) {
            if (!keep(folder.name, file) && !_isBeingWritten(folder.path, file))
                paths.append(folder.path + QLatin1Char('/') + file);
        }
    }
    QCoro::Task<std::optional<QString>> deleting = _deletePaths(run, paths);
    co_return co_await deleting;
}

QCoro::Task<std::optional<QString>> OrphanPhotoCleaner::_folderPass(Run &run, QSet<QString> keepFolders)
{
    // doomed holds every listed folder whose name is not in keepFolders, including folders whose
    // files the steps above have already judged.
    QStringList doomed;
    for (const OrphanMediaFolders::Folder &folder : run.listing.folders) {
        if (!keepFolders.contains(folder.name))
            doomed.append(folder.path);
    }
    if (doomed.isEmpty())
        co_return std::nullopt;

    // What each folder holds now, all listed in one trip to a worker: the folders that come
    // before a listing failure are still emptied and removed, then the failure ends the run.
    struct Listed
    {
        QList<std::pair<QString, QStringList>> folders;
        std::optional<QString> error;
    };
    // Listed again because the earlier deletions have changed what the folders hold; the lambda
    // captures its own copy of doomed.
    QFuture<Listed> listing = QtConcurrent::run([doomed] {
        Listed listed;
        for (const QString &path : doomed) {
            QString error;
            auto files = OrphanMediaFolders::filesIn(path, &error);
            if (!files) {
                // Gone since it was listed: nothing left to delete.
                if (!QFileInfo::exists(path))
                    continue;
                listed.error = error;
                break;
            }
            listed.folders.append({path, std::move(*files)});
        }
        return listed;
    });
    const Listed listed = co_await listing;

    struct Removal
    {
        QString path;
        QStringList files;
        bool removeFolder = true;
    };
    QList<Removal> removals;
    for (const auto &[path, files] : listed.folders) {
        Removal removal{path, {}, true};
        for (const QString &file : files) {
            // A folder that a running download writes into stays until a later run.
            if (_isBeingWritten(path, file))
                removal.removeFolder = false;
            else
                removal.files.append(path + QLatin1Char('/') + file);
        }
        removals.append(std::move(removal));
    }
    // Deletions and removals run in the listed order on one worker, and the first failure stops
    // them. A folder that kept a file being written loses only its other files.
    QFuture<std::optional<QString>> removing = QtConcurrent::run([root = run.mediaRoot, removals]() -> std::optional<QString> {
        for (const Removal &removal : removals) {
            if (const std::optional<QString> failed = OrphanMediaFolders::deleteFiles(root, removal.files))
                return failed;
            if (!removal.removeFolder)
                continue;
            if (const std::optional<QString> failed = OrphanMediaFolders::removeFolder(root, removal.path))
                return failed;
        }
        return std::nullopt;
    });
    const std::optional<QString> failed = co_await removing;
    // A deletion failure comes first; otherwise the result is the listing failure, if any, after
    // the folders before it have been handled.
    co_return failed ? failed : listed.error;
}

QCoro::Task<std::optional<QString>> OrphanPhotoCleaner::_deletePaths(const Run &run, QStringList paths)
{
    // No worker is started for an empty list.
    if (paths.isEmpty())
        co_return std::nullopt;
    QFuture<std::optional<QString>> deleting =
        QtConcurrent::run([root = run.mediaRoot, paths] { return OrphanMediaFolders::deleteFiles(root, paths); });
    co_return co_await deleting;
}
