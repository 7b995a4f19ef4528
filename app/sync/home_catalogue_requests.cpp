/*
 * Sends one shop's home catalogue requests under one sign-in and turns the replies into bus events
 * and data files. Every request goes through post, which drops the request, or its reply, once the
 * sign-in ticket is no longer current. The catalogue parts reply becomes up to four payloads,
 * emitted with a gap between them. The category tree is checked and encoded on a worker thread,
 * then written to its file. Works are fetched page by page under limits, sorted by id descending
 * and emitted as one payload.
 */
#include "sync/home_catalogue_requests.h"
#include "commons/storage/posix_io.h"
#include "commons/precise_sleep.h"

#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/skip_lines.h"
#include "sync/media_naming.h"
#include "sync/record_tally.h"
#include "data/catalogue_record_check.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <unordered_set>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

const QString HomeCatalogueRequests::kCategoryTreeFile = QStringLiteral("-5images.dat");

namespace {

const QString kModule = QStringLiteral("index");

// Holds what setHomeStartupWorksLimitsForTests stored; while it is empty, the defaults below
// apply.
std::optional<HomeCatalogueRequests::WorksLimits> &worksLimitsOverride()
{
    static std::optional<HomeCatalogueRequests::WorksLimits> limits;
    return limits;
}

bool hasValue(const Json &object, const char *key)
{
    // A key counts only in an object and only with a non-null value, so a null field is treated as
    // absent.
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// A work id is a text holding a decimal integer, optionally signed.
std::optional<qint64> decimalId(const Json &record)
{
    if (!record.is_object())
        return std::nullopt;
    const auto it = record.find("id");
    // An id text longer than kMaxIdBytes is refused before the regex or the conversion runs.
    if (it == record.end() || !it->is_string() || it->get_ref<const std::string &>().size() > CatalogueRecordCheck::kMaxIdBytes)
        return std::nullopt;
    const QString text = fromStd(it->get<std::string>());
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Only an optional sign followed by digits passes, so "12a", " 12" and "1.5" are refused.
    // toLongLong then refuses values beyond qint64, such as a 20-digit id.
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// What tells two works apart: the id as the server writes it, or the whole record without one.
std::string workIdentity(const Json &record)
{
    if (record.is_object()) {
        const auto it = record.find("id");
        // dump() keeps the JSON type, so the id 7 and the id "7" count as different works.
        if (it != record.end() && !it->is_null())
            return it->dump();
    }
    // A record with no id, or a non-object, is identified by its whole text, so only exact
    // duplicates collapse.
    return record.dump();
}

// The one test of every catalogue fetch: whether the sign-in it began under still stands. When
// not, what the fetch was about to send, take or emit is dropped, with one line saying so.
bool signInStands(const SignInSession::Ticket &signIn, const char *step, const QString &kind)
{
    if (signIn.isCurrent())
        return true;
    AppLogger::info(QStringLiteral("sync"),
                    QStringLiteral("catalogue_%1_dropped kind=%2 reason=signed_out").arg(QLatin1String(step), kind));
    return false;
}

} // namespace

HomeCatalogueRequests::WorksLimits HomeCatalogueRequests::homeStartupWorksLimits()
{
    if (worksLimitsOverride())
        return *worksLimitsOverride();
    // The startup fetch stops after 300 pages or 45 seconds, whichever comes first. It has no item
    // cap.
    return WorksLimits{.maxPages = 300, .budgetMs = 45000, .maxItems = std::nullopt, .endOnPageWithoutNewWork = false};
}

HomeCatalogueRequests::WorksLimits HomeCatalogueRequests::refreshWorksLimits()
{
    // A refresh has no page or time cap. It stops once more than 1000000 works are gathered, or
    // when a page brings no unseen work.
    return WorksLimits{.maxPages = std::nullopt, .budgetMs = std::nullopt, .maxItems = 1000000, .endOnPageWithoutNewWork = true};
}

void HomeCatalogueRequests::setHomeStartupWorksLimitsForTests(std::optional<WorksLimits> limits)
{
    worksLimitsOverride() = std::move(limits);
}

std::optional<QString> HomeCatalogueRequests::ensureShopFolderFiles(const QString &shopDir, QString *shopInfoPath)
{
    const QString mediaDir = MediaNaming::mediaRoot(shopDir);
    if (!ensurePrivateDir(mediaDir))
        return QStringLiteral("FileSystemException:cannot create ") + mediaDir;
    *shopInfoPath = shopDir + QStringLiteral("/shopInfo.dat");
    // An existing shopInfo.dat is left as it is; a missing one is created empty with owner-only
    // permissions.
    if (!QFileInfo::exists(*shopInfoPath)) {
        QFile file(*shopInfoPath);
        if (!file.open(QIODevice::WriteOnly, kOwnerOnlyFile))
            return QStringLiteral("FileSystemException:") + file.errorString() + u' ' + *shopInfoPath;
    }
    return std::nullopt;
}

HomeCatalogueRequests::HomeCatalogueRequests(DioClient client, QString shopId, QString traceId,
                                             SignInSession::Ticket signIn)
    : _client(std::move(client)), _shopId(std::move(shopId)), _traceId(std::move(traceId)), _signIn(signIn)
{
}

bool HomeCatalogueRequests::_signInStands(const char *step, const QString &kind) const
{
    return signInStands(_signIn, step, kind);
}

QCoro::Task<PostResult> HomeCatalogueRequests::post(QString action, DioClient::FormFields extra)
{
    // Sent now, it would carry this shop's id with the next account's session.
    if (!_signInStands("request", action))
        co_return PostResult::failed();
    DioClient::FormFields fields;
    fields.append({QStringLiteral("shopid"), _shopId});
    fields.append(extra);
    DioClient::PostOptions options;
    options.traceId = _traceId;
    PostResult reply = co_await _client.post(kModule, action, fields, options);
    // A reply that arrives after the sign-in ended is turned into a failure; a failed reply is
    // returned unchanged.
    if (!reply.isFailed() && !_signInStands("reply", action))
        co_return PostResult::failed();
    co_return reply;
}

QCoro::Task<PostResult> HomeCatalogueRequests::postHomeData()
{
    co_return co_await post(QStringLiteral("index"), DioClient::FormFields());
}

bool HomeCatalogueRequests::isHomeDataSuccess(const PostResult &reply, bool acceptNumericCode)
{
    if (reply.isFailed() || !reply.json())
        return false;
    const Json &object = *reply.json();
    const auto it = object.find("code");
    // A reply object without a "code" is never a success.
    if (it == object.end())
        return false;
    if (it->is_string())
        return it->get<std::string>() == "1";
    // The integer 1 counts only with acceptNumericCode; other types, such as 1.0 or true, fail.
    return acceptNumericCode && it->is_number_integer() && it->get<qint64>() == 1;
}

QList<QPair<QString, Json>> HomeCatalogueRequests::cataloguePartPayloads(const Json &reply)
{
    // Entries keep this key order, so the events are emitted in it; absent or null keys are
    // skipped.
    static const QList<QPair<const char *, QString>> parts = {
        {"aboutme", QStringLiteral("uploadAboutMe")},
        {"xinpin", QStringLiteral("uploadXinpin")},
        {"taocan", QStringLiteral("uploadTaocan")},
        {"mv", QStringLiteral("uploadFilm")},
    };
    QList<QPair<QString, Json>> entries;
    for (const auto &[key, event] : parts) {
        if (hasValue(reply, key))
            entries.append({event, reply.at(key)});
    }
    return entries;
}

namespace {

// It is touched only on the UI thread, which is why a plain int is enough.
int pacedEmissions = 0; // the UI thread's own

// Counts one paced emission for as long as its coroutine lives, however it ends.
struct PacedEmission
{
    PacedEmission() { ++pacedEmissions; }
    ~PacedEmission() { --pacedEmissions; }
    PacedEmission(const PacedEmission &) = delete;
    PacedEmission &operator=(const PacedEmission &) = delete;
};

} // namespace

int HomeCatalogueRequests::pacedEmissionsUnderWay() { return pacedEmissions; }

QCoro::Task<> HomeCatalogueRequests::emitPayloadsPaced(QList<QPair<QString, Json>> entries, int gapMs,
                                                      SignInSession::Ticket boundTo)
{
    // Lives as long as the coroutine, so the count covers this emission until it returns early,
    // finishes or is destroyed.
    const PacedEmission underWay;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Sleeps come only between emissions: four entries give three sleeps, none before the
        // first.
        if (i > 0)
            co_await preciseSleep(gapMs);
        // The sign-in is checked again after every sleep, so a sign-out during a gap stops the
        // remaining payloads.
        if (!signInStands(boundTo, "payload", entries[i].first))
            co_return;
        bus().emit(entries[i].first, entries[i].second);
    }
}

QCoro::Task<PostResult> HomeCatalogueRequests::postCatalogueParts()
{
    DioClient::FormFields fields;
    fields.append({QStringLiteral("isBaseUrl"), false});
    co_return co_await post(QStringLiteral("cate"), fields);
}

QCoro::Task<bool> HomeCatalogueRequests::getDatas()
{
    const PostResult reply = co_await postCatalogueParts();
    // Only a failed request returns false; a reply holding none of the four keys emits nothing and
    // still returns true.
    if (reply.isFailed())
        co_return false;
    const auto entries = cataloguePartPayloads(reply.json().value_or(Json::object()));
    if (!entries.isEmpty())
        co_await emitPayloadsPaced(entries, kPayloadGapMs, _signIn);
    co_return true;
}

QCoro::Task<HomeCatalogueRequests::CategoryTreeOutcome> HomeCatalogueRequests::getZuopinType()
{
    CategoryTreeOutcome outcome;
    DioClient::FormFields fields;
    fields.append({QStringLiteral("listordertype"), 0});
    const PostResult reply = co_await post(QStringLiteral("get_all_shop_types"), fields);
    if (reply.isFailed()) {
        // The other outcome fields keep their defaults, so a caller sees only the failed request.
        outcome.requestFailed = true;
        co_return outcome;
    }
    const Json object = reply.json().value_or(Json::object());
    if (hasValue(object, "data")) {
        // The writer's outcome replaces the local one. A write error returns before the logo is
        // looked at, while a refused tree still lets the logo go out.
        outcome = co_await writeCategoryTree(object.at("data"), _signIn);
        if (outcome.error)
            co_return outcome;
    }
    if (hasValue(object, "shop_logo") && _signInStands("payload", QStringLiteral("startCatelogo"))) {
        bus().emit(QStringLiteral("startCatelogo"), object.at("shop_logo"));
        // logosEmitted is set only when the logo was present and the sign-in still stood.
        outcome.logosEmitted = true;
    }
    co_return outcome;
}

namespace {

const QString kTreeKind = QStringLiteral("shop_type_tree");

struct CheckedTree
{
    std::optional<QString> text; // the tree's file text; none when the tree was refused
};

CheckedTree checkTree(Json tree)
{
    if (!tree.is_array()) {
        // A non-list tree is refused with its JSON type named in the log line.
        AppLogger::warn(QStringLiteral("sync"), QStringLiteral("payload_refused event=%1 reason=not_a_list type=%2")
                                                    .arg(kTreeKind, QLatin1String(tree.type_name())));
        return {};
    }
    SkipLines lines(QStringLiteral("sync"), kTreeKind + QStringLiteral("_skipped_more"));
    const auto outcome = CatalogueRecordCheck::keepAccepted(
        CatalogueRecordCheck::Kind::shopTypeTree, tree,
        [&](std::size_t index, const CatalogueRecordCheck::Reason &reason) {
            // Each refused record and each refused work id is reported through lines; finish is
            // called once after the whole check.
            lines.warn([&] { return QStringLiteral("%1_record_skipped index=%2 reason=%3").arg(kTreeKind).arg(index).arg(reason.text()); });
        },
        [&](std::size_t index, const CatalogueRecordCheck::Reason &reason) {
            // The category stays; its readers pass over the piece.
            lines.warn([&] { return QStringLiteral("%1_work_id_skipped index=%2 reason=%3").arg(kTreeKind).arg(index).arg(reason.text()); });
        });
    lines.finish();
    const RecordTally tally(outcome.records, outcome.refused);
    // Only a tree with every record refused is dropped; a tree with some records refused is still
    // encoded and written.
    if (tally.refusedEverything()) {
        tally.warnRefusedReply(kTreeKind);
        return {};
    }
    return {dumpJson(tree)};
}

} // namespace

QCoro::Task<HomeCatalogueRequests::CategoryTreeOutcome> HomeCatalogueRequests::writeCategoryTree(Json tree,
                                                                                               SignInSession::Ticket boundTo)
{
    CategoryTreeOutcome outcome;
    // A tree of megabytes is looked through and encoded off the UI thread.
    QFuture<std::shared_ptr<CheckedTree>> checking =
        QtConcurrent::run([tree = std::move(tree)]() mutable { return std::make_shared<CheckedTree>(checkTree(std::move(tree))); });
    const std::shared_ptr<CheckedTree> checked = co_await checking;
    if (!checked->text) {
        outcome.treeRefused = true;
        co_return outcome;
    }
    const QString shopDir = co_await resolveShopDataDirectory();
    // Checked once the folder is known: it is the next account's folder once the sign-in ended.
    if (!signInStands(boundTo, "reply", QStringLiteral("get_all_shop_types")))
        co_return outcome;
    const QString file = QDir(shopDir).filePath(kCategoryTreeFile);
    const FileResult written = co_await AtomicFileWriter::writeString(file, *checked->text);
    if (!written.ok) {
        // treeWritten stays false, and error carries the writer's message and code.
        outcome.error = QStringLiteral("FileSystemException:%1 (%2)").arg(written.error).arg(written.errorCode);
        co_return outcome;
    }
    outcome.treeWritten = true;
    co_return outcome;
}

Json HomeCatalogueRequests::sortWorksByIdDescending(const Json &works)
{
    // Pointers into works avoid copying records while sorting; they stay valid because works
    // outlives this call.
    QList<QPair<qint64, const Json *>> keyed;
    keyed.reserve(qsizetype(works.size()));
    SkipLines lines(QStringLiteral("sync"), QStringLiteral("works_skipped_more"));
    for (std::size_t index = 0; index < works.size(); ++index) {
        const Json &record = works[index];
        const auto id = decimalId(record);
        if (!id) {
            lines.warn([&] {
                const Json idValue = record.is_object() && record.contains("id") ? record.at("id") : Json(nullptr);
                // A runaway id is named by its length: the log is no place for megabytes.
                const bool runaway = idValue.is_string() && idValue.get_ref<const std::string &>().size() > CatalogueRecordCheck::kMaxIdBytes;
                return QStringLiteral("works_record_skipped index=%1 reason=id_not_decimal id=%2")
                    .arg(index)
                    .arg(runaway ? QStringLiteral("<%1 bytes>").arg(idValue.get_ref<const std::string &>().size()) : dumpJson(idValue));
            });
            // A record whose id is not a decimal text is logged and left out of the sorted list.
            continue;
        }
        keyed.append({*id, &record});
    }
    lines.finish();
    // stable_sort keeps records with equal ids in reply order: ids "3", "10", "+3" come out as 10,
    // then "3", then "+3".
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json sorted = Json::array();
    for (const auto &entry : keyed)
        sorted.push_back(*entry.second);
    return sorted;
}

QCoro::Task<HomeCatalogueRequests::WorksPages> HomeCatalogueRequests::fetchWorksPages(WorksLimits limits, PageRule rule)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    WorksPages fetched;
    WorksOutcome &outcome = fetched.outcome;
    int page = 1;
    std::unordered_set<std::string> gathered; // only with endOnPageWithoutNewWork
    // Records how the fetch ended; the TypeError path sets its fields itself and leaves complete
    // false.
    auto finish = [&](bool complete, bool network, QString reason) {
        outcome.complete = complete;
        outcome.network = network;
        outcome.reason = std::move(reason);
        outcome.items = int(fetched.works.size());
        outcome.elapsedMs = stopwatch.elapsed();
    };
    for (;;) {
        // The caps are checked before each request: maxPages 300 allows exactly 300 fetched pages,
        // and a slow last request can run past budgetMs.
        if (limits.maxPages && outcome.pages >= *limits.maxPages) {
            finish(false, true, QStringLiteral("page_cap"));
            break;
        }
        if (limits.budgetMs && stopwatch.elapsed() > *limits.budgetMs) {
            finish(false, true, QStringLiteral("budget_timeout"));
            break;
        }
        DioClient::FormFields fields;
        fields.append({QStringLiteral("page"), page});
        fields.append({QStringLiteral("page_number"), kWorksPageSize});
        fields.append({QStringLiteral("isBaseUrl"), false});
        const PostResult reply = co_await post(QStringLiteral("allworks"), fields);
        // A failure caused by a sign-out keeps network true, so it is not reported as a network
        // failure.
        if (reply.isFailed() && signInEnded()) {
            finish(false, true, QStringLiteral("signed_out"));
            break;
        }
        if (reply.isFailed()) {
            finish(false, false, QStringLiteral("network_failed"));
            break;
        }
        // Under codeOne, a reply not marked successful ends the fetch; under anyReply, any reply
        // that did not fail is read.
        if (rule == PageRule::codeOne && !reply.isSuccess()) {
            finish(false, true, QStringLiteral("unanswered"));
            break;
        }
        // Read in place: a page of works is large, and a copy of it costs as much as its parse.
        static const Json kNoReply = Json::object();
        const Json &object = reply.json() ? *reply.json() : kNoReply;
        // A missing, null or empty works list is the end of the pages, and this is the only path
        // that sets complete to true.
        if (!hasValue(object, "works") || (object.at("works").is_array() && object.at("works").empty())) {
            finish(true, true, QString());
            break;
        }
        const Json &pageWorks = object.at("works");
        if (!pageWorks.is_array()) {
            outcome.error = QStringLiteral("TypeError:works is %1, not a list").arg(QLatin1String(pageWorks.type_name()));
            outcome.items = int(fetched.works.size());
            outcome.elapsedMs = stopwatch.elapsed();
            co_return fetched;
        }
        // A page made only of works already gathered ends the fetch before those works are
        // appended.
        if (limits.endOnPageWithoutNewWork) {
            bool anyNew = false;
            for (const Json &record : pageWorks)
                anyNew = gathered.insert(workIdentity(record)).second || anyNew;
            if (!anyNew) {
                finish(false, true, QStringLiteral("no_new_works"));
                break;
            }
        }
        for (const Json &record : pageWorks)
            fetched.works.push_back(record);
        ++page;
        ++outcome.pages;
        // The item cap is checked after a page is appended, so the works can pass maxItems by up
        // to one page.
        if (limits.maxItems && qint64(fetched.works.size()) > *limits.maxItems) {
            finish(false, true, QStringLiteral("item_cap"));
            break;
        }
    }
    co_return fetched;
}

QCoro::Task<HomeCatalogueRequests::WorksOutcome> HomeCatalogueRequests::getZuopin(WorksLimits limits)
{
    WorksPages fetched = co_await fetchWorksPages(limits, PageRule::anyReply);
    WorksOutcome outcome = fetched.outcome;
    // An incomplete or malformed fetch emits nothing, so the shop's works stay as they were.
    if (!outcome.complete || outcome.error)
        co_return outcome;

    Json payload = Json::object();
    payload["works"] = sortWorksByIdDescending(fetched.works);
    // The refused count is the number of records the sort dropped: 50 works with 2 non-decimal ids
    // give 50 records and 2 refused.
    const RecordTally tally(fetched.works.size(), fetched.works.size() - payload["works"].size());
    if (tally.refusedEverything()) {
        // An empty list would empty the shop's works; a reply that only held broken records
        // has failed instead.
        tally.warnRefusedReply(QStringLiteral("uploadWorks"));
        outcome.error = QStringLiteral("every work record of the reply was refused");
        co_return outcome;
    }
    // fetchComplete is set only here, after a complete fetch that kept at least one work.
    payload["fetchComplete"] = true;
    bus().emit(QStringLiteral("uploadWorks"), payload);
    co_return outcome;
}
