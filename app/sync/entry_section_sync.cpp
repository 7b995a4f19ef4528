/*
 * Runs the about-us and new-products sections through one class configured by a Names table.
 * uploadSection builds the entry and details working lists from the payload, writes the two data
 * files and then emits the four follow-up events. receiveFollowUp maps each of these events to a
 * cover or detail stage, which downloads the missing images entry by entry. Every stage captures
 * the generation at its start and checks live(gen) before each step, so a stop ends it and passes
 * a reset of the lists. After each await, the alive flag is checked.
 */
#include "sync/entry_section_sync.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/skip_lines.h"
#include "commons/event_bus.h"
#include "sync/catalogue_details.h"
#include "sync/media_naming.h"
#include "sync/sync_engine.h"

#include <QDir>

namespace {
const QString kWidth100 = QStringLiteral("100");
const QString kWidth1000 = QStringLiteral("1000");

} // namespace

// The two tables differ in event, title field, file and folder prefixes (-1 against -2), labels
// and record kind; the field order must follow Names.
const EntrySectionSync::Names &EntrySectionSync::aboutUsNames()
{
    static const Names names{QStringLiteral("uploadAboutMe"),
                             QStringLiteral("title"),
                             QStringLiteral("upload_about_us"),
                             QStringLiteral("-1images.dat"),
                             QStringLiteral("-1imagesDetails.dat"),
                             QStringLiteral("-1_"),
                             QStringLiteral("startAboutUsList"),
                             QStringLiteral("startAboutUsDetail"),
                             QStringLiteral("startAboutUsListOther"),
                             QStringLiteral("startAboutUsDetailOther"),
                             QStringLiteral("关于我们封面:"),
                             QStringLiteral("关于我们详情:"),
                             CatalogueRecordCheck::Kind::aboutUsReply};
    return names;
}

const EntrySectionSync::Names &EntrySectionSync::xinpinNames()
{
    static const Names names{QStringLiteral("uploadXinpin"),
                             QStringLiteral("name"),
                             QStringLiteral("upload_xinpin"),
                             QStringLiteral("-2images.dat"),
                             QStringLiteral("-2imagesDetails.dat"),
                             QStringLiteral("-2_"),
                             QStringLiteral("startXinpinList"),
                             QStringLiteral("startXinpinDetail"),
                             QStringLiteral("startXinpinListOther"),
                             QStringLiteral("startXinpinDetailOther"),
                             QStringLiteral("当季新品封面:"),
                             QStringLiteral("当季新品详情:"),
                             CatalogueRecordCheck::Kind::xinpinReply};
    return names;
}

// The base receives the payload event and the four follow-up events this kind answers.
EntrySectionSync::EntrySectionSync(SyncEngine &engine, const Names &names)
    : FollowUpKind(engine, names.payloadEvent,
                   {names.startList, names.startDetail, names.startListOther, names.startDetailOther})
    , _names(names)
{
}

bool EntrySectionSync::receiveFollowUp(const QString &event)
{
    // Each follow-up event starts its own stage under its own mark; false leaves an event of
    // another name unhandled.
    if (event == _names.startList)
        startFollowUp(_listMark, [this] { return coverStage(_listMark, Size::W1000); });
    else if (event == _names.startDetail)
        startFollowUp(_detailMark, [this] { return detailStage(_detailMark, {Size::Large}); });
    else if (event == _names.startListOther)
        startFollowUp(_listOtherMark, [this] { return coverStage(_listOtherMark, Size::Large); });
    else if (event == _names.startDetailOther)
        startFollowUp(_detailOtherMark, [this] { return detailStage(_detailOtherMark, {Size::W100, Size::W1000}); });
    else
        return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// First stage

QCoro::Task<> EntrySectionSync::uploadSection(Json payload)
{
    // Each await below is followed by a check of this flag, and the stage returns at once if it
    // turned false meanwhile.
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const QElapsedTimer stopwatch = _engine.stageStart(_names.stage, SyncEngine::safeListLength(payload));
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;

    RecordTally tally;
    // An empty text also comes back when a stop cut the build short; the live check and the
    // released lists then keep the files from being written.
    QString failure = buildLists(payload, gen, tally);
    if (failure.isEmpty() && live(gen) && _entries && _details && acceptsReply(tally)) {
        failure = co_await writeDataFiles(shopDir, _names.listFile, _names.detailsFile);
        if (!*alive)
            co_return;
        // The follow-up stages start only after both files were written without a failure.
        if (failure.isEmpty())
            emitFollowUps(gen);
    }
    if (!failure.isEmpty())
        AppLogger::warn(QStringLiteral("main"), QStringLiteral("%1_failed error=%2").arg(_names.stage, failure));

    // When a stop released the lists, the end line reports their sizes as 0.
    const bool current = endStage(gen);
    _engine.stageEnd(_names.stage, stopwatch, QStringLiteral("items=%1 details=%2 allowUpload=%3")
                                                  .arg(_entries ? _entries->size() : 0)
                                                  .arg(_details ? _details->size() : 0)
                                                  .arg(logFlag(_engine.allowUpload())));
    if (current)
        flushAfterFirstStage();
}

// Builds both working lists without a wait in between; an empty text when the payload was
// usable (also when the flag stopped the build), else what was wrong with it. tally counts the
// records met and those left out.
QString EntrySectionSync::buildLists(const Json &payload, quint64 gen, RecordTally &tally)
{
    // This is the only failure text; the working lists are left as they were.
    if (!payload.is_array())
        return QStringLiteral("payload is not a list");
    // Lists already released by a stop make the build a no-op that counts as usable.
    if (!_entries || !_details)
        return {};
    const auto allowed = [this, gen] { return live(gen); };
    SkipLines lines(QStringLiteral("sync"), _names.stage + QStringLiteral("_skipped_more"));
    for (std::size_t index = 0; index < payload.size(); ++index) {
        const Json &record = payload[index];
        // The generation is checked before each record; a stop drops the entry list and returns an
        // empty text, which the caller's live check then catches.
        if (!allowed()) {
            stop(gen, [this] { _entries.reset(); });
            return {};
        }
        // One broken record costs only itself.
        if (const auto reason = CatalogueRecordCheck::refusal(_names.recordKind, record)) {
            warnSkipped(lines, index, *reason);
            tally.refused();
            continue;
        }
        // fromRecord checks the flag itself and reports each detail it leaves out, logged under
        // this record's index; Stopped ends the build and Malformed drops the whole record.
        CatalogueDetails::Result built = CatalogueDetails::fromRecord(
            record, allowed, [&](std::size_t, const CatalogueRecordCheck::Reason &reason) { warnSkipped(lines, index, reason); });
        if (built.outcome == CatalogueDetails::Outcome::Stopped) {
            stop(gen, [this] { _entries.reset(); });
            return {};
        }
        if (built.outcome == CatalogueDetails::Outcome::Malformed) {
            warnSkipped(lines, index, built.error);
            tally.refused();
            continue;
        }
        const QString id = jsonString(record, "id");
        const QString cover = jsonString(record, "cover_webp");
        // The cover's stored name n gives both stored names, kPrefix1000+n and kPrefix2250+n,
        // which are the files the cover stages look for.
        const QString coverName = MediaNaming::mediaName(cover);
        Json entry = Json::object();
        entry["id"] = toStd(id);
        // titleField picks "title" or "name" from the record, and both sections store it under
        // "title".
        entry["title"] = toStd(jsonString(record, _names.titleField.toUtf8().constData()));
        entry["url"] = toStd(cover);
        entry["url1000"] = toStd(MediaNaming::kPrefix1000 + coverName);
        entry["url2250"] = toStd(MediaNaming::kPrefix2250 + coverName);
        Json detail = Json::object();
        detail["id"] = toStd(id);
        detail["details"] = std::move(built.details);
        // Both records as the files' readers check them, the cover's stored names included.
        auto reason = CatalogueRecordCheck::writtenRefusal(CatalogueRecordCheck::Kind::entryListFile, entry);
        if (!reason)
            reason = CatalogueRecordCheck::writtenRefusal(CatalogueRecordCheck::Kind::entryDetailsFile, detail);
        if (reason) {
            warnSkipped(lines, index, *reason);
            tally.refused();
            continue;
        }
        // Entries and details stay parallel: both are pushed only when both pass, so index i names
        // the same record in each list.
        tally.taken();
        _entries->push_back(std::move(entry));
        _details->push_back(std::move(detail));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Follow-up stages

QString EntrySectionSync::prefixOf(Size size)
{
    switch (size) {
    case Size::W100:
        return MediaNaming::kPrefix100;
    case Size::W1000:
        return MediaNaming::kPrefix1000;
    case Size::Large:
        break;
    }
    // Large and any value the switch does not return for fall through to the 2250 prefix.
    return MediaNaming::kPrefix2250;
}

QString EntrySectionSync::addressOf(const QString &url, Size size)
{
    // W100 and W1000 ask for a resized copy of the url; Large goes through the desk-size address.
    switch (size) {
    case Size::W100:
        return MediaNaming::withResize(url, kWidth100);
    case Size::W1000:
        return MediaNaming::withResize(url, kWidth1000);
    case Size::Large:
        break;
    }
    return MediaNaming::deskImageUrl(url); // imagesize_desk is read again for every image
}

QCoro::Task<> EntrySectionSync::coverStage(bool &mark, Size size)
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;
    // The stored name to look for, url2250 for the large cover and url1000 otherwise, matches the
    // names built in buildLists.
    const char *fileKey = size == Size::Large ? "url2250" : "url1000";

    // The shared list is re-read each turn, so a reset between turns ends the loop, while the
    // local copy keeps the list alive during one entry.
    for (std::size_t i = 0;; ++i) {
        const auto entries = _entries; // read afresh: a stop's reset may have released it
        if (!entries || i >= entries->size())
            break;
        // A turn is given between entries, and both the alive flag and the generation are checked
        // after it.
        co_await SyncEngine::giveTurn();
        if (!*alive)
            co_return;
        if (!live(gen)) {
            // A cover stage's stop releases only the entry list; the detail list is left.
            stopFollowUp(gen, mark, false);
            break;
        }
        const Json entry = (*entries)[i];
        const QString folder = _names.folderPrefix + jsonString(entry, "id");
        const QString file = jsonString(entry, fileKey);
        // Images already on disk are skipped, so a rerun fetches only what is missing.
        if (MediaNaming::mediaExists(shopDir, folder, file))
            continue;
        co_await _engine.downLoadImage2(shopDir, addressOf(jsonString(entry, "url"), size), file, folder,
                                        _names.coverLabel);
        if (!*alive)
            co_return;
    }
    // Reached both after the last entry and after a stop's break.
    endFollowUp(gen, mark, false);
}

QCoro::Task<> EntrySectionSync::detailStage(bool &mark, QList<Size> sizes)
{
    const auto alive = _engine.aliveFlag();
    const quint64 gen = generation();
    const QString shopDir = co_await _engine.syncShopFolder();
    if (!*alive)
        co_return;

    // Lets a stop found inside the image loop end the outer loop as well.
    bool stopped = false;
    for (std::size_t i = 0; !stopped; ++i) {
        const auto details = _details;
        if (!details || i >= details->size())
            break;
        co_await SyncEngine::giveTurn();
        if (!*alive)
            co_return;
        if (!live(gen)) {
            stopFollowUp(gen, mark, true);
            break;
        }
        const Json entry = (*details)[i];
        const QString folder = _names.folderPrefix + jsonString(entry, "id");
        // A record without a details list yields no images rather than a failure.
        const Json images = entry.contains("details") && entry["details"].is_array() ? entry["details"] : Json::array();
        for (const Json &image : images) {
            if (!live(gen)) {
                stopFollowUp(gen, mark, true);
                stopped = true;
                break;
            }
            const QString name = jsonString(image, "name");
            // The sizes are fetched in the given order for each image: the detail-other stage
            // fetches the 100 and then the 1000 copy of one image before it moves to the next.
            for (const Size size : sizes) {
                const QString file = prefixOf(size) + name;
                if (MediaNaming::mediaExists(shopDir, folder, file))
                    continue;
                co_await _engine.downLoadImage2(shopDir, addressOf(jsonString(image, "url"), size), file, folder,
                                                _names.detailLabel);
                if (!*alive)
                    co_return;
            }
        }
    }
    endFollowUp(gen, mark, true);
}

void EntrySectionSync::warnSkipped(SkipLines &lines, std::size_t index, const CatalogueRecordCheck::Reason &reason) const
{
    lines.warn([&] { return QStringLiteral("%1_record_skipped index=%2 reason=%3").arg(_names.stage).arg(index).arg(reason.text()); });
}

void EntrySectionSync::stopFollowUp(quint64 gen, bool &mark, bool releaseDetails)
{
    stopStage(gen, mark, [this, releaseDetails] {
        _entries.reset();
        if (releaseDetails)
            _details.reset();
    });
}
