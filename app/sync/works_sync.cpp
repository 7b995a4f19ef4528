/*
 * Syncs a shop's works. The first stage checks the payload and builds the works list and the
 * details list off the UI thread. It writes both to their two data files, then asks for the
 * follow-up stages and emits worksSave. Four follow-up stages, each with its own mark, walk the
 * shared _entries and _details lists. They download covers at two sizes, detail photos, and
 * per-work photo pairs followed by the video cover and video. Each stage captures the kind's
 * generation and the engine's alive flag and tests live(gen) before each work. On a failed test it
 * calls its stop, whose delayed reset releases the lists. A stage drains its DownloadTrail before
 * ending, so its end comes after its last file.
 */
#include "sync/works_sync.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/skip_lines.h"
#include "commons/event_bus.h"
#include "data/catalogue_record_check.h"
#include "sync/catalogue_details.h"
#include "sync/media_index.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QSet>
#include <exception>
#include <optional>

namespace {

const QString kStage = QStringLiteral("upload_works");
const QString kTagMain = QStringLiteral("main");
const QString kListFile = QStringLiteral("-6images.dat");
const QString kDetailsFile = QStringLiteral("-6imagesDetails.dat");
// The text sent with the worksSave event.
const QString kFollowUpPayload = QStringLiteral("test");
const QString kWidth100 = QStringLiteral("100");
const QString kWidth1000 = QStringLiteral("1000");
const QString kDetailLabel = QStringLiteral("作品详情:");
const QString kVideoCoverLabel = QStringLiteral("视频封面:");
const QString kVideoLabel = QStringLiteral("视频:");
const QString kCachedVideoStage = QStringLiteral("作品详情视频");

// The order matters: receiveFollowUp maps indexes 0 to 3 to the list, detail, list-other and
// detail-other stages.
const QStringList kFollowUpEvents = {QStringLiteral("startWorksList"), QStringLiteral("startWorksDetail"),
                                     QStringLiteral("startWorksListOther"), QStringLiteral("startWorksDetailOther")};

// The four covers of a work as "-6images.dat" keeps them, and the label of each at width 1000.
struct CoverKind
{
    const char *nameKey;
    const char *urlKey;
    QString label;
};
// Index 0 is the main cover, which coverStage fetches even when its name or URL is empty; the
// other three are skipped when empty.
const CoverKind kCovers[] = {
    {"name", "url", QStringLiteral("作品封面图:")},
    {"nameF", "urlF", QStringLiteral("作品封面图:")},
    {"nameH", "urlH", QStringLiteral("作品封面横图:")},
    {"nameS", "urlS", QStringLiteral("作品封面竖图:")},
};
const QString kLargeCoverLabel = QStringLiteral("作品封面:");


// An empty URL gives an empty name, so a missing secondary cover yields no file name.
QString nameUnlessEmpty(const QString &url)
{
    return url.isEmpty() ? QString() : MediaNaming::mediaName(url);
}

Json detailsOf(const Json &work)
{
    // Anything other than an object holding an array under details reads as an empty array, so a
    // malformed work simply has no photos.
    return work.is_object() && work.contains("details") && work["details"].is_array() ? work["details"] : Json::array();
}

// A stage ends, stopped or not, only once the downloads still finishing behind it have ended:
// its end line, the failure file and the next payload come after its last file.
QCoro::Task<> finishTrail(DownloadTrail &trail, QString failureLine)
{
    // An exception while draining is logged under the stage's failure line and swallowed, so the
    // caller still reaches the end of its stage.
    try {
        co_await trail.drain();
    } catch (const std::exception &e) {
        AppLogger::error(kTagMain, QStringLiteral("%1 error=%2").arg(failureLine, QString::fromUtf8(e.what())));
    }
}

} // namespace

WorksSync::WorksSync(SyncEngine &engine)
    : FollowUpKind(engine, QStringLiteral("uploadWorks"), kFollowUpEvents)
{
}

bool WorksSync::receiveFollowUp(const QString &event)
{
    if (event == kFollowUpEvents[0])
        startFollowUp(_listMark, [this] { return _uploadWorksList(); });
    else if (event == kFollowUpEvents[1])
        startFollowUp(_detailMark, [this] { return _uploadWorksDetail(); });
    else if (event == kFollowUpEvents[2])
        startFollowUp(_listOtherMark, [this] { return _uploadWorksListOther(); });
    else if (event == kFollowUpEvents[3])
        startFollowUp(_detailOtherMark, [this] { return _uploadWorksDetailOther(); });
    else
        return false;
    // True means the event belongs to this kind, whether or not its stage started or was dropped
    // as already running.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stops: the reset 500 ms later releases the lists that the stage read.

void WorksSync::_stopUploadWorks(quint64 gen)
{
    // This reset releases only _entries.
    stop(gen, [this] { _entries.reset(); });
}

void WorksSync::_stopUploadWorksList(quint64 gen)
{
    stopStage(gen, _listMark, [this] { _entries.reset(); });
}

void WorksSync::_stopUploadWorksListOther(quint64 gen)
{
    stopStage(gen, _listOtherMark, [this] { _entries.reset(); });
}

void WorksSync::_stopUploadWorksDetailOther(quint64 gen)
{
    stopStage(gen, _detailOtherMark, [this] { _entries.reset(); });
}

void WorksSync::_stopUploadWorksDetail(quint64 gen)
{
    // Unlike the other stops, this reset also releases _details.
    stopStage(gen, _detailMark, [this] {
        _entries.reset();
        _details.reset();
    });
}

// ---------------------------------------------------------------------------------------------
// Payload and records

bool WorksSync::_isUploadWorksFetchComplete(const Json &payload)
{
    // A bare array counts as complete. An object needs fetchComplete set to the boolean true, so a
    // missing flag or a string "true" reads as incomplete.
    if (payload.is_array())
        return true;
    if (!payload.is_object())
        return false;
    const auto complete = payload.find("fetchComplete");
    return complete != payload.end() && complete->is_boolean() && complete->get<bool>();
}

bool WorksSync::_resolvesUploadWorksList(const Json &payload)
{
    // Accepts exactly the two shapes buildLists reads records from: a bare array, or an object
    // whose works member is an array.
    return payload.is_array() || (payload.is_object() && payload.contains("works") && payload["works"].is_array());
}

Json WorksSync::worksListEntry(const Json &record)
{
    const QString cover = jsonString(record, "cover_webp");
    const QString cover2 = jsonString(record, "cover2_webp");
    const QString cover3 = jsonString(record, "cover3_webp");
    const QString cover4 = jsonString(record, "cover4_webp");
    Json entry = Json::object();
    entry["id"] = toStd(jsonString(record, "id"));
    entry["title"] = toStd(jsonString(record, "name"));
    entry["url"] = toStd(cover);
    entry["urlF"] = toStd(cover2);
    entry["urlH"] = toStd(cover3);
    entry["urlS"] = toStd(cover4);
    // The main cover's name is always derived, even from an empty URL; the other three stay empty
    // when their URL is.
    entry["name"] = toStd(MediaNaming::mediaName(cover));
    entry["nameF"] = toStd(nameUnlessEmpty(cover2));
    entry["nameH"] = toStd(nameUnlessEmpty(cover3));
    entry["nameS"] = toStd(nameUnlessEmpty(cover4));
    return entry;
}

Json WorksSync::videoEntry(const Json &record)
{
    const QString videoUrl = jsonString(record, "videourl");
    const QString imageUrl = jsonString(record, "videoimgsrc");
    // The record's videoname as given: absent reads as null, like the server's missing field.
    const auto given = record.find("videoname");
    // Kept as JSON rather than text, so a null or non-string videoname passes through unchanged
    // unless it is replaced below.
    Json videoName = given == record.end() ? Json() : *given;
    // A name is derived only when the URL is present and contains a slash, and the given name
    // reads as empty. For example, videourl "a/b.mp4" with no videoname gets mediaName's result.
    if (!videoUrl.isEmpty() && jsonText(videoName).isEmpty() && videoUrl.contains('/'))
        videoName = toStd(MediaNaming::mediaName(videoUrl));

    Json video = Json::object();
    // The image name is empty whenever either URL is empty, so a cover without a video gets no
    // file name.
    video["imagename"] = toStd(videoUrl.isEmpty() || imageUrl.isEmpty() ? QString() : MediaNaming::mediaName(imageUrl));
    video["imageurl"] = toStd(imageUrl);
    video["videoname"] = videoName;
    video["videourl"] = toStd(videoUrl);
    return video;
}

// ---------------------------------------------------------------------------------------------
// First stage

QCoro::Task<> WorksSync::_uploadWorks(Json payload)
{
    // Each await below is followed by a test of this flag; once it is false the coroutine returns
    // at once, without ending the stage or touching the kind.
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const std::optional<qint64> total = SyncEngine::safeListLength(payload);
    const QElapsedTimer stopwatch = _engine.stageStart(kStage, total);

    // An incomplete fetch ends the stage without touching the files, so a partial list never
    // replaces the previous one.
    if (!_isUploadWorksFetchComplete(payload)) {
        AppLogger::warn(kTagMain, QStringLiteral("upload_works skipped reason=incomplete_fetch items=%1").arg(total.value_or(0)));
        endFirstStage(gen);
        co_return;
    }
    if (!_resolvesUploadWorksList(payload)) {
        AppLogger::warn(kTagMain, QStringLiteral("refresh_guard_triggered stage=upload_works_null_data"));
        endFirstStage(gen);
        co_return;
    }
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;
    // An empty list is only warned about; the stage goes on.
    if (total.value_or(0) == 0)
        AppLogger::warn(kTagMain, QStringLiteral("refresh_guard_triggered stage=upload_works_empty_list"));

    // A shop's catalogue holds thousands of works: the lists and their file texts are made off
    // the UI thread, which would otherwise stand still for the whole pass.
    // The lists come back by pointer: a future's result is copied out, and a copy of a large
    // catalogue costs the UI thread as much as building it.
    std::shared_ptr<BuiltLists> built;
    std::optional<QCoro::Task<std::shared_ptr<MediaIndex>>> scanning;
    // Work starts only when both lists exist and the chain is live.
    if (_entries && _details && live(gen)) {
        // The stages ask for every file of every work whether it is there: the media folders are
        // read once, while the lists are made and written.
        scanning.emplace(MediaIndex::scan(shopDir));
        QFuture<std::shared_ptr<BuiltLists>> building = QtConcurrent::run(
            [payload = std::move(payload)] { return std::make_shared<BuiltLists>(buildLists(payload)); });
        built = co_await building;
        if (!*alive)
            co_return;
    }
    // This is reached when the chain stopped during the build, a list was released, or the block
    // above was skipped. The stop is issued only when both lists still exist but the chain is no
    // longer live.
    if (!live(gen) || !_entries || !_details || !built) {
        if (_entries && _details && !live(gen))
            _stopUploadWorks(gen);
        _engine.stageEnd(kStage, stopwatch, QStringLiteral("aborted_or_partial allowUpload=%1 works_null=%2 detail_null=%3")
                                                .arg(logFlag(_engine.allowUpload()), logFlag(!_entries), logFlag(!_details)));
        endFirstStage(gen);
        co_return;
    }
    // A reply whose every record was refused leaves both the files and the in-memory lists as they
    // were.
    if (!acceptsReply(built->tally)) {
        endUnwrittenChain(gen, kStage, stopwatch);
        co_return;
    }
    *_entries = std::move(built->entries);
    *_details = std::move(built->details);
    // Writing starts before the scan is awaited, so both proceed together.
    QCoro::Task<QString> writing = writeDataTexts(shopDir, kListFile, built->entriesText, kDetailsFile, built->detailsText);
    std::shared_ptr<MediaIndex> index = co_await *scanning;
    if (!*alive)
        co_return;
    const QString failure = co_await writing;
    if (!*alive)
        co_return;
    // The fresh index goes to the engine even when writing failed.
    _engine.useMediaIndex(std::move(index));
    if (!failure.isEmpty()) {
        // A file that cannot be written: the previous run's files stay and the kind is free for
        // the next payload.
        AppLogger::warn(kTagMain, QStringLiteral("upload_works_failed error=%1").arg(failure));
        endFirstStage(gen);
        co_return;
    }

    // The follow-ups are requested while the first stage's mark is still set; endStage then clears
    // it and reports whether gen is still current.
    emitFollowUps(gen);
    const bool current = endStage(gen);
    _engine.stageEnd(kStage, stopwatch, QStringLiteral("items=%1 details=%2 allowUpload=%3")
                                            .arg(_entries ? _entries->size() : 0)
                                            .arg(_details ? _details->size() : 0)
                                            .arg(logFlag(_engine.allowUpload())));
    // worksSave is emitted only if the chain is still live after the stage end.
    if (live(gen))
        bus().emit(QStringLiteral("worksSave"), toStd(kFollowUpPayload));
    // Only the chain that still owned the mark flushes; a stale chain leaves that to its
    // successor.
    if (current)
        flushAfterFirstStage();
}

void WorksSync::warnSkipped(SkipLines &lines, std::size_t index, const CatalogueRecordCheck::Reason &reason)
{
    // The message is built in a lambda, so it is made only if SkipLines calls it.
    lines.warn([&] { return QStringLiteral("%1_record_skipped index=%2 reason=%3").arg(kStage).arg(index).arg(reason.text()); });
}

void WorksSync::endFirstStage(quint64 gen)
{
    // A stale gen neither clears the mark nor flushes.
    if (endStage(gen))
        _tryFlushPendingUploadWorks();
}

WorksSync::BuiltLists WorksSync::buildLists(const Json &payload)
{
    BuiltLists built;
    // When the payload is an object, _resolvesUploadWorksList has already ensured that works is an
    // array.
    const Json &records = payload.is_array() ? payload : payload["works"];
    // The filter handed to fromRecord accepts every detail.
    const auto always = [] { return true; };
    SkipLines lines(QStringLiteral("sync"), kStage + QStringLiteral("_skipped_more"));
    for (std::size_t index = 0; index < records.size(); ++index) {
        const Json &record = records[index];
        // One broken record costs only itself.
        if (const auto reason = CatalogueRecordCheck::refusal(CatalogueRecordCheck::Kind::worksReply, record)) {
            warnSkipped(lines, index, *reason);
            built.tally.refused();
            continue;
        }
        const QString id = jsonString(record, "id");
        CatalogueDetails::Result details = CatalogueDetails::fromRecord(
            record, always, [&](std::size_t, const CatalogueRecordCheck::Reason &reason) { warnSkipped(lines, index, reason); });
        // Only a Malformed outcome refuses the whole work; any other outcome keeps it with the
        // details fromRecord returned.
        if (details.outcome == CatalogueDetails::Outcome::Malformed) {
            warnSkipped(lines, index, details.error);
            built.tally.refused();
            continue;
        }
        Json entry = worksListEntry(record);
        Json detail = Json::object();
        detail["id"] = toStd(id);
        detail["details"] = std::move(details.details);
        detail["video"] = videoEntry(record);
        detail["isvideoworks"] = toStd(jsonString(record, "isvideoworks"));
        // The names derived from the addresses as the files' readers check them: a work the
        // readers would pass over is not written, so the files read back whole.
        auto reason = CatalogueRecordCheck::writtenRefusal(CatalogueRecordCheck::Kind::worksListFile, entry);
        if (!reason)
            reason = CatalogueRecordCheck::writtenRefusal(CatalogueRecordCheck::Kind::worksDetailsFile, detail);
        if (reason) {
            warnSkipped(lines, index, *reason);
            built.tally.refused();
            continue;
        }
        // Each work taken adds one entry and one detail, so both lists keep the same length and
        // order.
        built.tally.taken();
        built.entries.push_back(std::move(entry));
        built.details.push_back(std::move(detail));
    }
    lines.finish();
    // The texts are serialised here on the worker thread, so the UI thread only has to write them.
    built.entriesText = dumpJson(built.entries);
    built.detailsText = dumpJson(built.details);
    return built;
}

// ---------------------------------------------------------------------------------------------
// Covers

QCoro::Task<> WorksSync::_uploadWorksList()
{
    // false selects the small-cover pass: resized addresses, the 1000 prefix and each cover's own
    // label.
    return coverStage(_listMark, false);
}

QCoro::Task<> WorksSync::_uploadWorksListOther()
{
    return coverStage(_listOtherMark, true);
}

QCoro::Task<> WorksSync::coverStage(bool &mark, bool large)
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const QString failureLine = large ? QStringLiteral("upload_works_list_other_failed") : QStringLiteral("upload_works_list_failed");
    DownloadTrail trail;
    try {
        const QString shopDir = co_await _engine.syncShopFolder();
        if (!*alive)
            co_return;
        // The large pass uses no resize width; its addresses come from deskImageUrl instead.
        const QString coverWidth = large ? QString() : SyncEngine::deskCoverResizeWidth();
        for (std::size_t i = 0;; ++i) {
            // The shared pointer is copied each round, so the current list stays held for this
            // round even if a reset releases _entries.
            const auto works = _entries; // read afresh: a stop's reset may have released it
            if (!works || i >= works->size())
                break;
            co_await SyncEngine::giveTurn();
            if (!*alive)
                co_return;
            if (!live(gen)) {
                large ? _stopUploadWorksListOther(gen) : _stopUploadWorksList(gen);
                break;
            }
            const Json work = (*works)[i];
            const QString id = jsonString(work, "id");
            std::vector<std::function<DownloadTrail::Started()>> tasks;
            for (std::size_t c = 0; c < std::size(kCovers); ++c) {
                const CoverKind &cover = kCovers[c];
                const bool main = c == 0; // the main cover is fetched in any case
                const QString name = jsonString(work, cover.nameKey);
                const QString url = jsonString(work, cover.urlKey);
                // The extra covers are skipped when empty: the large pass tests the URL, the small
                // pass the name.
                if (!main && (large ? url.isEmpty() : name.isEmpty()))
                    continue;
                // The size prefix keeps the two passes' files apart for the same cover.
                const QString file = (large ? MediaNaming::kPrefix2250 : MediaNaming::kPrefix1000) + name;
                // A file already on disk is not fetched again, so a pass that was stopped picks up
                // where it left off on the next run.
                if (_engine.mediaExists(shopDir, id, file))
                    continue;
                const QString address = large ? MediaNaming::deskImageUrl(url) : MediaNaming::withResize(url, coverWidth);
                // Every large cover shares one label; the small pass uses each cover's own.
                const QString label = large ? kLargeCoverLabel : cover.label;
                tasks.push_back([this, shopDir, address, file, id, label] {
                    return _engine.startImage(shopDir, address, file, id, label);
                });
            }
            // The predicate handed down re-tests live(gen) for this chain.
            co_await _engine.runBatchedDownloads(std::move(tasks), trail, [this, gen] { return live(gen); });
            if (!*alive)
                co_return;
        }
    } catch (const std::exception &e) {
        AppLogger::error(kTagMain, QStringLiteral("%1 error=%2").arg(failureLine, QString::fromUtf8(e.what())));
    }
    // Reached after a break, a finished loop or a caught exception, but not after a return on a
    // dead alive flag.
    co_await finishTrail(trail, failureLine);
    if (*alive)
        endFollowUp(gen, mark, false);
}

// ---------------------------------------------------------------------------------------------
// Detail photos, video cover and video

QCoro::Task<> WorksSync::_uploadWorksDetail()
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    DownloadTrail trail;
    try {
        const QString shopDir = co_await _engine.syncShopFolder();
        if (!*alive)
            co_return;
        for (std::size_t i = 0;; ++i) {
            const auto details = _details;
            if (!details || i >= details->size())
                break;
            co_await SyncEngine::giveTurn();
            if (!*alive)
                co_return;
            if (!live(gen)) {
                _stopUploadWorksDetail(gen);
                break;
            }
            const Json work = (*details)[i];
            const QString id = jsonString(work, "id");
            // The set is per work, so the same file name under another work is still checked.
            QSet<QString> queued; // a photo the work lists twice is fetched once
            std::vector<std::function<DownloadTrail::Started()>> tasks;
            for (const Json &detail : detailsOf(work)) {
                // Tested for each photo as well as for each work, so a long photo list stops
                // partway through.
                if (!live(gen)) {
                    _stopUploadWorksDetail(gen);
                    break;
                }
                const QString file = MediaNaming::kPrefix2250 + jsonString(detail, "name");
                if (queued.contains(file) || _engine.mediaExists(shopDir, id, file))
                    continue;
                queued.insert(file);
                const QString address = MediaNaming::deskImageUrl(jsonString(detail, "url"));
                tasks.push_back([this, shopDir, address, file, id] {
                    return _engine.startImage(shopDir, address, file, id, kDetailLabel);
                });
            }
            // After an inner stop, this break skips the batch collected so far for that work.
            if (!live(gen))
                break;
            co_await _engine.runBatchedDownloads(std::move(tasks), trail, [this, gen] { return live(gen); });
            if (!*alive)
                co_return;
        }
    } catch (const std::exception &e) {
        AppLogger::error(kTagMain, QStringLiteral("upload_works_detail_failed error=%1").arg(QString::fromUtf8(e.what())));
    }
    co_await finishTrail(trail, QStringLiteral("upload_works_detail_failed"));
    if (*alive)
        endFollowUp(gen, _detailMark, true);
}

QCoro::Task<> WorksSync::_uploadWorksDetailOther()
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    DownloadTrail trail;
    try {
        const QString shopDir = co_await _engine.syncShopFolder();
        if (!*alive)
            co_return;
        const QString coverWidth = SyncEngine::deskCoverResizeWidth();
        bool stopped = false;
        // detailOtherOfWork sets stopped when it stops partway through a work; the loop condition
        // then ends the pass without a second stop.
        for (std::size_t i = 0; !stopped; ++i) {
            const auto details = _details;
            if (!details || i >= details->size())
                break;
            co_await SyncEngine::giveTurn();
            if (!*alive)
                co_return;
            if (!live(gen)) {
                _stopUploadWorksDetailOther(gen);
                break;
            }
            co_await detailOtherOfWork(shopDir, (*details)[i], coverWidth, gen, trail, &stopped);
            if (!*alive)
                co_return;
        }
    } catch (const std::exception &e) {
        AppLogger::error(kTagMain,
                         QStringLiteral("upload_works_detail_other_failed error=%1").arg(QString::fromUtf8(e.what())));
    }
    co_await finishTrail(trail, QStringLiteral("upload_works_detail_other_failed"));
    if (*alive)
        endFollowUp(gen, _detailOtherMark, true);
}

QCoro::Task<> WorksSync::detailOtherOfWork(QString shopDir, Json work, QString coverWidth, quint64 gen,
                                           DownloadTrail &trail, bool *stopped)
{
    const auto alive = _engine.aliveFlag();
    const QString id = jsonString(work, "id");
    QSet<QString> queued;
    // Starts one size unless it is on disk or already queued for this work.
    const auto startSize = [&](std::vector<DownloadTrail::Started> &pair, const Json &detail, const QString &prefix,
                               const QString &width) {
        const QString file = prefix + jsonString(detail, "name");
        if (queued.contains(file) || _engine.mediaExists(shopDir, id, file))
            return;
        queued.insert(file);
        // startImage is called at once, so the pair holds downloads already started rather than
        // deferred tasks as in the other stages.
        pair.push_back(
            _engine.startImage(shopDir, MediaNaming::withResize(jsonString(detail, "url"), width), file, id, kDetailLabel));
    };

    for (const Json &detail : detailsOf(work)) {
        if (!live(gen)) {
            _stopUploadWorksDetailOther(gen);
            *stopped = true; // the work's video cover and video wait for the next run
            co_return;
        }
        // The two sizes of one photo are fetched together; the work's next photo is asked for
        // while they transfer, and the next work once all the bodies of this one are in.
        std::vector<DownloadTrail::Started> pair;
        // The 100 size uses a fixed width; the 1000 size uses the desk cover width that the engine
        // reports.
        startSize(pair, detail, MediaNaming::kPrefix100, kWidth100);
        startSize(pair, detail, MediaNaming::kPrefix1000, coverWidth);
        co_await trail.admitAhead(std::move(pair));
        if (!*alive)
            co_return;
    }
    // A work without a video object reads as empty, so the video steps below are skipped.
    const Json video = work.is_object() && work.contains("video") ? work["video"] : Json::object();
    const QString videoUrl = jsonString(video, "videourl");
    const QString imageUrl = jsonString(video, "imageurl");
    const QString imageName = jsonString(video, "imagename");
    // A work's video follows its photos; a work without one lets the next work's photos queue
    // while its own last ones transfer.
    if (videoUrl.isEmpty())
        co_await trail.endLap();
    else
        co_await trail.bodiesIn();
    // The video steps run only while the engine lives and the chain is still current.
    if (!*alive || !live(gen))
        co_return;
    // Each video cover size is awaited before the next starts, unlike the photos, and a size
    // already on disk is skipped.
    if (!videoUrl.isEmpty() && !imageUrl.isEmpty()) {
        for (const QString &prefix : {MediaNaming::kPrefix100, MediaNaming::kPrefix1000}) {
            const QString file = prefix + imageName;
            if (_engine.mediaExists(shopDir, id, file))
                continue;
            // The prefix chooses the width: 100 for kPrefix100, 1000 for kPrefix1000.
            const QString width = prefix == MediaNaming::kPrefix100 ? kWidth100 : kWidth1000;
            co_await _engine.downLoadImage2(shopDir, MediaNaming::withResize(imageUrl, width), file, id, kVideoCoverLabel);
            if (!*alive || !live(gen))
                co_return;
        }
    }
    if (videoUrl.isEmpty())
        co_return;
    const QString videoName = jsonString(video, "videoname");
    // When mediaTarget gives no path, the cache check is skipped and the download runs.
    const std::optional<QString> target = SyncEngine::mediaTarget(shopDir, id, videoName);
    if (target) {
        const bool valid = co_await _engine.isCachedVideoValid(*target, kCachedVideoStage);
        // A valid cached video ends the work; an invalid one is downloaded again.
        if (!*alive || valid || !live(gen))
            co_return;
    }
    co_await _engine.downLoadVideo2(shopDir, videoUrl, videoName, id, kVideoLabel);
}
