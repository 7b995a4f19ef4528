/*
 * Downloads each category logo in the payload, resized to a fixed width, into the shop folder, one
 * per event-loop turn. Before each item the loop gives up the turn. It returns at once when the
 * engine is no longer alive, and stops the stage when this run's generation is no longer live.
 * After the loop it ends the stage, saves errors unless they are held back, logs the timing and,
 * if still current, flushes a pending run.
 */
#include "sync/catelogo_sync.h"

#include "commons/storage/app_logger.h"
#include "commons/event_bus.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"

namespace {
const QString kStage = QStringLiteral("upload_catelogo");
const QString kFolder = QStringLiteral("-7_1");
const QString kLabel = QStringLiteral("分类封面:");
const QString kLogoWidth = QStringLiteral("1000");
} // namespace

CatelogoSync::CatelogoSync(SyncEngine &engine)
    : SyncKind(engine, QStringLiteral("startCatelogo"))
{
}

QCoro::Task<> CatelogoSync::_uploadCatelogo(Json payload)
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const Json items = payload.is_array() ? payload : Json::array();
    const QElapsedTimer stopwatch = _engine.stageStart(kStage, SyncEngine::safeListLength(payload));
    bus().emit(QStringLiteral("catelogoUpdated"));
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;

    for (const Json &item : items) {
        co_await SyncEngine::giveTurn();
        if (!*alive)
            co_return;
        if (!live(gen)) {
            _stopUploadCatelogo(gen);
            break;
        }
        const QString name = jsonString(item, "name");
        const QString url = MediaNaming::withResize(jsonString(item, "url"), kLogoWidth);
        const QString result = co_await _engine.downLoadImage2(shopDir, url, name, kFolder, kLabel);
        if (!*alive)
            co_return;
        // A refresh is announced only for a download that did not fail and whose generation is
        // still the current one.
        if (result != QLatin1String("failed") && gen == generation())
            bus().emit(QStringLiteral("catelogoImageRefreshed"), toStd(name));
    }

    // endStage reports whether this run is still current, which decides the flush below.
    const bool current = endStage(gen);
    if (!_engine.errorFileHeldBack())
        _engine.saveError();
    _engine.stageEnd(kStage, stopwatch, QStringLiteral("allowUpload=%1").arg(logFlag(_engine.allowUpload())));
    if (current)
        _tryFlushPendingCatelogo();
}
