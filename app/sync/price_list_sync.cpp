/*
 * Syncs the price-list packages of every store. It decodes the server's list reply and writes
 * "-3images.dat" with the names the media will have. It then downloads each package's cover in two
 * sizes, then each detail image in three sizes, and writes the file again with the results.
 * _uploadTaocanList() runs the list stage and starts _uploadTaocanDetail() as a task of its own.
 * Both share one StoreList, also held in _stores, which the cover pass fills and the detail stage
 * updates in place. Each stage checks the alive flag after every await, and it writes the file
 * only while the generation is live and nothing has stopped.
 */
#include "sync/price_list_sync.h"

#include "commons/storage/app_logger.h"
#include "data/catalogue_record_check.h"
#include "commons/storage/atomic_file_writer.h"
#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"

namespace {

const QString kListStage = QStringLiteral("upload_taocan_list");
const QString kDetailStage = QStringLiteral("upload_taocan_detail");
const QString kDataFile = QStringLiteral("-3images.dat");
const QString kFolderPrefix = QStringLiteral("-3_");
const QString kCoverLabel = QStringLiteral("价目表封面:");
const QString kDetailLabel = QStringLiteral("价目表详情:");
const QString kKind = QStringLiteral("taocan");
const QString kCoverWidth = QStringLiteral("1000");
const QString kDetailSmallWidth = QStringLiteral("100");


} // namespace

PriceListSync::PriceListSync(SyncEngine &engine)
    : SyncKind(engine, QStringLiteral("uploadTaocan"))
{
}

void PriceListSync::newWorkingLists()
{
    // Gives _stores a fresh empty array.
    _stores = std::make_shared<Json>(Json::array());
}

void PriceListSync::_stopUploadTaocan(quint64 gen)
{
    // Passes stop() a step that drops the working list.
    stop(gen, [this] { _stores.reset(); });
}

// ---------------------------------------------------------------------------------------------
// The payload

std::optional<PriceListSync::Package> PriceListSync::decodePackage(const Json &item, const QString &where, SkipLines &lines)
{
    // Three checks in turn: the raw reply record, its text fields, then the record as it would be
    // written; the details come last. Any refusal logs a skip line and drops the package.
    if (const auto reason = CatalogueRecordCheck::refusal(CatalogueRecordCheck::Kind::packageReply, item)) {
        Store::warnSkipped(lines, kKind, QStringLiteral("package"), *reason, where);
        return std::nullopt;
    }
    const auto id = jsonTextField(item, "id");
    const auto name = jsonTextField(item, "name");
    const auto cover = jsonTextField(item, "cover_webp");
    if (!id || !name || !cover) {
        Store::warnSkipped(lines, kKind, QStringLiteral("package"), QStringLiteral("missing_text_field"), where);
        return std::nullopt;
    }
    // coverName comes from the cover URL through MediaNaming::mediaName; the stored names are that
    // name with the 1000 and 2250 prefixes.
    Package package{*id, *name, *cover, MediaNaming::mediaName(*cover), {}};
    // The package as the file will hold it once its cover is in: the readers pass over a
    // package whose stored cover names are no file names, so it is not written or fetched.
    if (const auto reason = CatalogueRecordCheck::writtenRefusal(
            CatalogueRecordCheck::Kind::pricePackageFile,
            packageObject(package, MediaNaming::kPrefix1000 + package.coverName, MediaNaming::kPrefix2250 + package.coverName,
                          Json::array()))) {
        Store::warnSkipped(lines, kKind, QStringLiteral("package"), *reason, where);
        return std::nullopt;
    }
    // A package whose details are all refused is dropped. One whose details field is not a list
    // stays, with no details and detailsRefused set.
    bool everyDetailRefused = false;
    package.details = decodeDetails(item, *id, package.detailsRefused, everyDetailRefused, lines);
    if (everyDetailRefused) {
        Store::warnSkipped(lines, kKind, QStringLiteral("package"), QStringLiteral("details_every_record_refused"), where);
        return std::nullopt;
    }
    return package;
}

std::vector<PriceListSync::Detail> PriceListSync::decodeDetails(const Json &package, const QString &packageId, bool &refused,
                                                                bool &everyRefused, SkipLines &lines)
{
    std::vector<Detail> details;
    const auto field = package.find("images3_webps");
    // A missing, null or empty-text field means the package has no details: an empty list, not a
    // refusal.
    if (field == package.end() || field->is_null() || (field->is_string() && field->get<std::string>().empty()))
        return details;
    // The server sends the list as JSON text; a list sent as such is taken as well.
    const std::optional<Json> decoded = field->is_string() ? parseJson(jsonText(*field)) : std::optional<Json>(*field);
    if (!decoded || !decoded->is_array()) {
        Store::warnSkipped(lines, kKind, QStringLiteral("details"), QStringLiteral("not_a_list"), QStringLiteral("package=%1").arg(packageId));
        refused = true;
        return details;
    }
    // An image without a url, or one whose written form would be refused, is skipped on its own.
    for (const Json &image : *decoded) {
        const auto url = jsonTextField(image, "url");
        if (!url) {
            const auto noUrl = [&] { return QStringLiteral("no_url value=") + CatalogueRecordCheck::loggedValue(image); };
            Store::warnSkipped(lines, kKind, QStringLiteral("detail"), CatalogueRecordCheck::Reason(noUrl),
                               QStringLiteral("package=%1").arg(packageId));
            continue;
        }
        Detail detail{*url, MediaNaming::mediaName(*url), image.value("width", Json()), image.value("height", Json())};
        // The detail as the file will hold it: what its readers would refuse is not fetched.
        if (const auto reason = CatalogueRecordCheck::writtenRefusal(
                CatalogueRecordCheck::Kind::priceDetailFile,
                detailObject(detail, MediaNaming::kPrefix100 + detail.name, MediaNaming::kPrefix1000 + detail.name,
                             MediaNaming::kPrefix2250 + detail.name))) {
            Store::warnSkipped(lines, kKind, QStringLiteral("detail"), *reason, QStringLiteral("package=%1").arg(packageId));
            continue;
        }
        details.push_back(std::move(detail));
    }
    // Example: three images, all refused, gives true. "[]" decodes to an empty list and gives
    // false, since nothing was refused.
    everyRefused = !decoded->empty() && details.empty();
    return details;
}

void PriceListSync::countRefusedDetails(const Stores &stores, RecordTally &tally)
{
    // Adds one refusedInPart for each package whose details field was not a list.
    for (const Store &store : stores) {
        for (const Package &package : store.items) {
            if (package.detailsRefused)
                tally.refusedInPart();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Data file records

Json PriceListSync::storeObject(const Store &store)
{
    // taocans starts empty; the callers append the packages.
    return Json{{"storeid", store.storeid}, {"storename", store.storename}, {"taocans", Json::array()}};
}

Json PriceListSync::packageObject(const Package &package, const QString &url1000, const QString &url2250, Json details)
{
    return Json{{"id", toStd(package.id)},
                {"url1000", toStd(url1000)},
                {"url2250", toStd(url2250)},
                {"title", toStd(package.name)},
                {"details", std::move(details)}};
}

Json PriceListSync::detailObject(const Detail &detail, const QString &url100, const QString &url1000,
                                 const QString &url2250)
{
    return Json{{"name", toStd(detail.name)},
                {"url100", toStd(url100)},
                {"url1000", toStd(url1000)},
                {"url2250", toStd(url2250)},
                {"width", detail.width},
                {"height", detail.height}};
}

void PriceListSync::placeStore(Json &list, const Json &store)
{
    // Replaces the entry with the same storeid, else appends, so a store stays at the place its
    // first call gave it.
    for (Json &entry : list) {
        if (entry["storeid"] == store["storeid"]) {
            entry = store;
            return;
        }
    }
    list.push_back(store);
}

void PriceListSync::replaceDetails(Json &list, const Json &storeid, const QString &packageId, const Json &details)
{
    // Only the first package with that id in each store with the same storeid gets the details. A
    // store or package not in the list, as when the cover pass stopped before it, is left as it
    // is.
    const std::string id = toStd(packageId);
    for (Json &store : list) {
        if (store["storeid"] != storeid)
            continue;
        for (Json &package : store["taocans"]) {
            if (package["id"] == id) {
                package["details"] = details;
                break;
            }
        }
    }
}

QCoro::Task<> PriceListSync::writeDataFile(QString shopDir, Json list)
{
    co_await AtomicFileWriter::writeString(shopDir + '/' + kDataFile, dumpJson(list));
}

// ---------------------------------------------------------------------------------------------
// List stage

QCoro::Task<> PriceListSync::_uploadTaocanList(Json payload)
{
    // Every await below is followed by a check of alive, and the stage returns at once when it is
    // false; gen ties each later write to this chain.
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const std::optional<qint64> total = SyncEngine::safeListLength(payload);
    const QElapsedTimer stopwatch = _engine.stageStart(kListStage, total);
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;
    if (!payload.is_array()) {
        // A broken reply must not empty the stored list.
        endRefusedChain(gen, kListStage, stopwatch, payload);
        co_return;
    }
    RecordTally tally;
    const Stores stores = Store::decodeList(payload, "taocans", kKind, &decodePackage, tally);
    countRefusedDetails(stores, tally);
    // A reply the tally rejects ends the chain without a write, so the stored file keeps its
    // previous content.
    if (!acceptsReply(tally)) {
        endUnwrittenChain(gen, kListStage, stopwatch);
        co_return;
    }

    bool stopped = false;
    // The file is written before any download, with the names the media will have. A stop while
    // the list is built leaves the file unwritten.
    const Json expected = expectedStores(gen, stores, stopped);
    if (!stopped && live(gen)) {
        co_await writeDataFile(shopDir, expected);
        if (!*alive)
            co_return;
    }

    // A new list for this run, published in _stores only while the generation is still current.
    const StoreList list = std::make_shared<Json>(Json::array());
    if (gen == generation())
        _stores = list;
    co_await coverPass(gen, shopDir, stores, list, stopped);
    if (!*alive)
        co_return;

    // Also after a stop: the page shows the stores placed so far; not after a sign-out, whose
    // stores belong to the shop signed out of.
    if (gen == generation())
        bus().emit(QStringLiteral("taocan"), *list);
    // Not awaited: the list stage ends while the details stage goes on with the same stores and
    // list.
    _uploadTaocanDetail(gen, shopDir, stores, list, total); // runs on as its own task, holding the mark
    _engine.stageEnd(kListStage, stopwatch, QStringLiteral("stores=%1 allowUpload=%2")
                                                .arg(list->size())
                                                .arg(logFlag(_engine.allowUpload())));
}

// The records the file should hold once everything is fetched: every store of the payload,
// also those without packages.
Json PriceListSync::expectedStores(quint64 gen, const Stores &stores, bool &stopped)
{
    // Each loop ends at the first refusal of mayContinue; the caller then checks stopped and
    // writes nothing.
    const auto stopOperation = [this, gen] { _stopUploadTaocan(gen); };
    Json list = Json::array();
    for (const Store &store : stores) {
        if (!mayContinue(gen, stopped, stopOperation))
            break;
        Json object = storeObject(store);
        for (const Package &package : store.items) {
            if (!mayContinue(gen, stopped, stopOperation))
                break;
            Json details = Json::array();
            for (const Detail &detail : package.details) {
                if (!mayContinue(gen, stopped, stopOperation))
                    break;
                details.push_back(detailObject(detail, MediaNaming::kPrefix100 + detail.name,
                                               MediaNaming::kPrefix1000 + detail.name,
                                               MediaNaming::kPrefix2250 + detail.name));
            }
            object["taocans"].push_back(packageObject(package, MediaNaming::kPrefix1000 + package.coverName,
                                                      MediaNaming::kPrefix2250 + package.coverName, std::move(details)));
        }
        list.push_back(std::move(object));
    }
    return list;
}

QCoro::Task<> PriceListSync::coverPass(quint64 gen, QString shopDir, const Stores &stores, StoreList list, bool &stopped)
{
    const auto alive = _engine.aliveFlag();
    const auto stopOperation = [this, gen] { _stopUploadTaocan(gen); };
    // Builds each store's object package by package, with the URLs the downloads return, and
    // places it in the shared list after every package, so the list holds what has been fetched so
    // far. Details stay empty until the detail stage.
    for (const Store &store : stores) {
        if (!mayContinue(gen, stopped, stopOperation))
            break;
        Json object = storeObject(store);
        for (const Package &package : store.items) {
            // giveTurn before each package lets other work run between packages.
            co_await SyncEngine::giveTurn();
            if (!*alive)
                co_return;
            if (!mayContinue(gen, stopped, stopOperation))
                break;
            const QString folder = kFolderPrefix + package.id;
            const QString &name = package.coverName;
            // The 1000-wide cover comes from the resized URL and the 2250 one from deskImageUrl;
            // both go to the folder "-3_<package id>".
            const QString url1000 = co_await _engine.downloadImageIfMissing(
                shopDir, MediaNaming::withResize(package.cover, kCoverWidth), MediaNaming::kPrefix1000 + name, folder, kCoverLabel);
            if (!*alive)
                co_return;
            const QString url2250 = co_await _engine.downloadImageIfMissing(
                shopDir, MediaNaming::deskImageUrl(package.cover), MediaNaming::kPrefix2250 + name, folder, kCoverLabel);
            if (!*alive)
                co_return;
            object["taocans"].push_back(packageObject(package, url1000, url2250, Json::array()));
            // After every package, so a store keeps the place of its first package.
            placeStore(*list, object);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Details stage

QCoro::Task<> PriceListSync::_uploadTaocanDetail(quint64 gen, QString shopDir, Stores stores, StoreList list,
                                                 std::optional<qint64> total)
{
    const auto alive = _engine.aliveFlag();
    // The stage timer starts with the same total as the list stage.
    const QElapsedTimer stopwatch = _engine.stageStart(kDetailStage, total);
    const auto stopOperation = [this, gen] { _stopUploadTaocan(gen); };

    bool stopped = false;
    for (const Store &store : stores) {
        if (!mayContinue(gen, stopped, stopOperation))
            break;
        for (const Package &package : store.items) {
            co_await SyncEngine::giveTurn();
            if (!*alive)
                co_return;
            if (!mayContinue(gen, stopped, stopOperation))
                break;
            // Even when fetchDetails stops midway, what it returns goes into the list, so the list
            // keeps the details already fetched.
            const Json details = co_await fetchDetails(gen, shopDir, package, stopped);
            if (!*alive)
                co_return;
            replaceDetails(*list, store.storeid, package.id, details);
        }
    }

    // Written again only when nothing stopped, now with the URLs the downloads returned.
    if (!stopped && live(gen)) {
        co_await writeDataFile(shopDir, *list);
        if (!*alive)
            co_return;
    }

    // The working list is dropped when the chain ends, unless a newer generation owns _stores.
    if (gen == generation())
        _stores.reset();
    endClosingStage(gen, kDetailStage, stopwatch);
}

QCoro::Task<Json> PriceListSync::fetchDetails(quint64 gen, QString shopDir, Package package, bool &stopped)
{
    const auto alive = _engine.aliveFlag();
    const auto stopOperation = [this, gen] { _stopUploadTaocan(gen); };
    const QString folder = kFolderPrefix + package.id;
    // Each detail takes three downloads, 100, 1000 and 2250 wide. It is added only after all three
    // return, and a stop takes effect before the next detail.
    Json details = Json::array();
    for (const Detail &detail : package.details) {
        if (!mayContinue(gen, stopped, stopOperation))
            break;
        const QString &name = detail.name;
        const QString url100 = co_await _engine.downloadImageIfMissing(
            shopDir, MediaNaming::withResize(detail.url, kDetailSmallWidth), MediaNaming::kPrefix100 + name, folder, kDetailLabel);
        if (!*alive)
            co_return details;
        const QString url1000 = co_await _engine.downloadImageIfMissing(
            shopDir, MediaNaming::withResize(detail.url, kCoverWidth), MediaNaming::kPrefix1000 + name, folder, kDetailLabel);
        if (!*alive)
            co_return details;
        const QString url2250 = co_await _engine.downloadImageIfMissing(
            shopDir, MediaNaming::deskImageUrl(detail.url), MediaNaming::kPrefix2250 + name, folder, kDetailLabel);
        if (!*alive)
            co_return details;
        details.push_back(detailObject(detail, url100, url1000, url2250));
    }
    co_return details;
}
