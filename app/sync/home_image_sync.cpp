/*
 * Downloads the home carousel images listed in an "uploadImage" payload into the "-5_1" media
 * folder, one item at a time, and builds a list of {url, name} entries. That list is emitted as
 * "homePage" and written to "-5_1images.dat". Each chain keeps its own pointer to the working
 * list, so newWorkingLists (run when a chain is stopped) can swap the member without touching a
 * chain that is still running. After every await the chain checks the engine's alive flag, and it
 * checks the generation it captured at the start to decide whether it may still stop, emit or
 * write.
 */
#include "sync/home_image_sync.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"

#include <QFileInfo>

namespace {
const QString kStage = QStringLiteral("upload_home_images");
const QString kFolder = QStringLiteral("-5_1");
const QString kLabel = QStringLiteral("首页图:");
const QString kListFile = QStringLiteral("-5_1images.dat");
} // namespace

HomeImageSync::HomeImageSync(SyncEngine &engine)
    : SyncKind(engine, QStringLiteral("uploadImage"))
{
}

void HomeImageSync::newWorkingLists()
{
    // A new array is allocated rather than the old one cleared, so a chain that copied the old
    // pointer keeps filling its own list.
    _list = std::make_shared<Json>(Json::array());
}

void HomeImageSync::_stopUploadHome(quint64 gen)
{
    stop(gen, [this] { newWorkingLists(); });
}

QCoro::Task<> HomeImageSync::_downLoadHomeImage(Json payload)
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const auto list = _list; // this chain's list, whatever a later chain makes of the member
    // A payload that is not an array downloads nothing, yet the chain still emits and writes an
    // empty list and ends its stage.
    const Json items = payload.is_array() ? payload : Json::array();
    const QElapsedTimer stopwatch = _engine.stageStart(kStage, SyncEngine::safeListLength(payload));
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;

    bool stopped = false;
    for (const Json &item : items) {
        // The alive and generation checks follow the yield because the engine may have been torn
        // down, or a newer chain begun, while this one waited.
        co_await SyncEngine::giveTurn();
        if (!*alive)
            co_return;
        if (!live(gen)) {
            _stopUploadHome(gen);
            stopped = true;
            break;
        }
        const Json entry = co_await homeImageEntry(shopDir, item);
        if (!*alive)
            co_return;
        putEntry(*list, entry);
    }

    // A chain ended by a sign-out shows nothing: its images belong to the shop signed out of.
    if (gen == generation())
        bus().emit(QStringLiteral("homePage"), *list);
    if (!stopped && live(gen)) {
        co_await writeListFile(shopDir, *list);
        if (!*alive)
            co_return;
    }

    // endStage reports whether this chain is still the current one; only then is flushInline run.
    const bool current = endStage(gen);
    if (!_engine.errorFileHeldBack())
        _engine.saveError();
    _engine.stageEnd(kStage, stopwatch, QStringLiteral("items=%1 allowUpload=%2")
                                            .arg(list->size())
                                            .arg(logFlag(_engine.allowUpload())));
    if (current)
        flushInline();
}

QCoro::Task<Json> HomeImageSync::homeImageEntry(QString shopDir, Json item)
{
    const QString name = jsonString(item, "name");
    const QString url = MediaNaming::deskImageUrl(jsonString(item, "url"));
    const auto target = SyncEngine::mediaTarget(shopDir, kFolder, name);
    QString stored;
    // If a usable file already exists at the target, the download is skipped.
    if (target && MediaNaming::isUsableFile(*target)) {
        stored = name;
    } else {
        // A refused name is failed by the download operation without a request.
        const QString result = co_await _engine.downLoadImage2(shopDir, url, name, kFolder, kLabel);
        // The entry's url holds the local file name, or "failed" if the download failed. For
        // example, {name:"a.jpg"} that downloads fine becomes {url:"a.jpg", name:"a.jpg"}.
        stored = result == QLatin1String("failed") ? result : name;
    }
    Json entry = Json::object();
    entry["url"] = toStd(stored);
    entry["name"] = toStd(name);
    co_return entry;
}

void HomeImageSync::putEntry(Json &list, const Json &entry)
{
    for (Json &existing : list) {
        // Entries are matched by name, so a repeated name replaces the earlier entry in place. For
        // example, names a, b, a give two entries in the order a, b.
        if (existing["name"] == entry["name"]) {
            existing = entry;
            return;
        }
    }
    list.push_back(entry);
}

QCoro::Task<> HomeImageSync::writeListFile(QString shopDir, Json list)
{
    // The write result is not checked here.
    co_await AtomicFileWriter::writeString(shopDir + '/' + kListFile, dumpJson(list));
}
