/*
 * Keeps one live record per download path, fed by progress events, and answers the download pages'
 * questions about row order, done counts, status pills and elapsed times from those records.
 * onDownloadProgress reads the payload's fields in one pass, finds or makes the path's record
 * (first by the raw bytes, then by the decoded text) and overwrites it, raising the status version
 * when the record is new or its status changed. ordered and doneCount map the page's entry list
 * onto records through indexEntries, which caches each entry's record slot and afterwards only
 * patches in records made since. Records sit in a deque and keep their index once made.
 */
#include "features/downloads/download_live_state.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Status = DownloadLiveState::Status;

// The clock used when the constructor gets none: milliseconds since this function first ran,
// because the function-local timer starts on that first call.
qint64 monotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

// A payload number as a whole number within [low, high]; anything else (or no field) is 0. Reals
// are clamped before they are truncated, so 1e300 or 2^63 never reach an undefined conversion.
qint64 clampedWhole(const Json *value, qint64 low, qint64 high)
{
    if (!value || !value->is_number())
        return 0;
    // Unsigned values can exceed qint64, so they are capped in the unsigned type before the
    // conversion; for example, 2^64-1 with high 100 gives 100.
    if (value->is_number_unsigned())
        return qint64(std::min<quint64>(value->get<quint64>(), quint64(high)));
    if (value->is_number_integer())
        return std::clamp<qint64>(value->get<qint64>(), low, high);
    // Only reals reach here; they are truncated toward zero and then clamped, so with [0, 100] the
    // value 99.9 gives 99 and -3.7 gives 0.
    const double number = value->get<double>();
    // std::clamp passes NaN through unchanged, and converting NaN to an integer is undefined, so
    // NaN is mapped to 0 here.
    if (std::isnan(number))
        return 0;
    return qint64(std::clamp(std::trunc(number), double(low), double(high)));
}

// Large enough for any file, small enough to stay exact as a double.
constexpr qint64 kMaxBytes = qint64(1) << 53;

// The fields of a progress event the pages read, found in one walk over its keys (the first of a
// name counts, as a lookup by name would find it).
struct ProgressFields
{
    const Json *path = nullptr;
    const Json *status = nullptr;
    const Json *progress = nullptr;
    const Json *received = nullptr;
    const Json *total = nullptr;
};

// Keys are sorted by length first, so most keys cost one size compare; take keeps only the first
// pointer it is given for each field.
ProgressFields progressFields(const Json &payload)
{
    ProgressFields fields;
    const auto take = [](const Json *&field, const Json &value) {
        if (!field)
            field = &value;
    };
    // get_ref requires an object, which is why onDownloadProgress checks is_object before calling
    // this.
    for (const auto &[key, value] : payload.get_ref<const Json::object_t &>()) {
        switch (key.size()) {
        case 4:
            if (key == "path")
                take(fields.path, value);
            break;
        case 5:
            if (key == "total")
                take(fields.total, value);
            break;
        case 6:
            if (key == "status")
                take(fields.status, value);
            break;
        case 8:
            if (key == "progress")
                take(fields.progress, value);
            else if (key == "received")
                take(fields.received, value);
            break;
        default:
            break;
        }
    }
    return fields;
}

// The status a field names; text other than the four, and anything but text, is "other".
Status statusOf(const Json *value)
{
    // A missing field, null and empty text all count as no status. The match is exact, so a number
    // or "Success" in capitals is other.
    if (!value || value->is_null())
        return Status::none;
    if (!value->is_string())
        return Status::other;
    const std::string &text = value->get_ref<const std::string &>();
    if (text.empty())
        return Status::none;
    if (text == "downloading")
        return Status::downloading;
    if (text == "start")
        return Status::start;
    if (text == "success")
        return Status::success;
    if (text == "failed")
        return Status::failed;
    return Status::other;
}

// start and downloading are the only statuses that give rank 0, an activeOrder and a downloading
// pill.
bool isActive(Status status) { return status == Status::start || status == Status::downloading; }

} // namespace

// An empty clock falls back to monotonicMs, so _clock can always be called.
DownloadLiveState::DownloadLiveState(Clock clock) : _clock(clock ? std::move(clock) : Clock(monotonicMs)) {}

// A non-string path uses its JSON text and skips the byte cache. A string path checks the byte
// cache first, so a repeat event builds no QString.
std::pair<DownloadLiveState::Live *, bool> DownloadLiveState::recordFor(const Json *pathValue)
{
    if (!pathValue)
        return {nullptr, false};
    if (!pathValue->is_string()) {
        const auto [index, first] = recordForText(jsonText(*pathValue));
        // recordForText refuses an empty text with -1, which becomes no record here.
        return {index < 0 ? nullptr : &_records[std::size_t(index)], first};
    }
    const std::string &bytes = pathValue->get_ref<const std::string &>();
    if (bytes.empty())
        return {nullptr, false};
    const auto found = _recordByBytes.find(bytes);
    if (found != _recordByBytes.end())
        return {&_records[std::size_t(found->second)], false};
    // Bytes that decode alike (a malformed sequence) share the record of their text.
    const auto [index, first] = recordForText(QString::fromStdString(bytes));
    // The bytes are cached against the text's record whether or not that record is new. Two
    // different byte strings that decode to the same text therefore share one index.
    _recordByBytes.emplace(bytes, index);
    return {&_records[std::size_t(index)], first};
}

// A new path gets the next index in _records. It is also queued in _newRecords so that
// indexEntries can hand the record to entries that were indexed without one.
std::pair<int, bool> DownloadLiveState::recordForText(const QString &path)
{
    if (path.isEmpty())
        return {-1, false};
    const auto found = _recordByPath.constFind(path);
    if (found != _recordByPath.cend())
        return {*found, false};
    const int index = int(_records.size());
    _recordByPath.insert(path, index);
    // Appending to a deque keeps references to earlier records valid, so pointers from live()
    // survive new paths.
    _records.emplace_back();
    _newRecords.emplace_back(path, index);
    return {index, true};
}

bool DownloadLiveState::onDownloadProgress(const Json &payload)
{
    if (!payload.is_object())
        return false;
    const ProgressFields fields = progressFields(payload);
    const auto [record, first] = recordFor(fields.path);
    if (!record)
        return false;
    Live &live = *record;
    // Kept so that a status change can be told from a progress-only event.
    const Status previous = live.status;
    // Every event overwrites all four fields, and a missing field becomes 0 or none. For example,
    // a progress of 150 becomes 100 and -5 becomes 0.
    live.progress = int(clampedWhole(fields.progress, 0, 100));
    live.status = statusOf(fields.status);
    live.received = clampedWhole(fields.received, -kMaxBytes, kMaxBytes);
    live.total = clampedWhole(fields.total, -kMaxBytes, kMaxBytes);
    const bool active = isActive(live.status);
    // The counter starts at 1 and each record takes a value once, on its first active report. 0
    // keeps meaning never active, and downloads sort by when they first became active.
    if (active && live.activeOrder == 0)
        live.activeOrder = ++_activeCounter;
    // Only a start report sets the start time, and only the first one; a download first seen as
    // downloading has no elapsed time.
    if (live.status == Status::start && !live.startMs)
        live.startMs = _clock();
    // The time a download took stops when it ends; a retry runs it on from the first start.
    if (active)
        live.endMs.reset();
    else if (live.startMs && (live.status == Status::success || live.status == Status::failed))
        live.endMs = _clock();
    // A record's first report raises the version even if its status stays none. After that, only a
    // status change raises it, so progress-only events keep the cached order and count.
    if (first || live.status != previous)
        ++_statusVersion;
    return true;
}

// The lookup is by text only. The returned pointer stays valid as records are added.
const DownloadLiveState::Live *DownloadLiveState::live(const QString &path) const
{
    const auto it = _recordByPath.constFind(path);
    return it == _recordByPath.cend() ? nullptr : &_records[std::size_t(*it)];
}

// The item counts as done if an event said success or the entry itself is marked done, so a later
// failed event does not undo entry.done.
bool DownloadLiveState::isDoneItem(const DownloadEntry &entry) const
{
    const Live *state = live(entry.path);
    return (state && state->status == Status::success) || entry.done;
}

// An entry that is both done and active counts as done, not downloading.
bool DownloadLiveState::isDownloading(const DownloadEntry &entry) const
{
    const Live *state = live(entry.path);
    return state && !isDoneItem(entry) && isActive(state->status);
}

// 0 for active, 2 for done, and 1 for everything else, which includes no record, none, other and
// failed. The done test matches isDoneItem but uses a record that is already found.
int DownloadLiveState::rank(const DownloadEntry &entry, const Live *state) const
{
    const bool done = (state && state->status == Status::success) || entry.done;
    if (done)
        return 2;
    if (state && isActive(state->status))
        return 0;
    return 1;
}

const std::vector<int> &DownloadLiveState::ordered(const DownloadEntryList &entries)
{
    // Reuse keys only on the version and the list's length, not on its paths. A caller that hands
    // over a different list of the same length must raise the version first, for example through
    // bumpStatusVersion.
    if (_sortedVersion == _statusVersion && _sorted.size() == std::size_t(entries.size()))
        return _sorted;
    struct Key
    {
        int rank;
        int activeOrder;
        int origin;
    };
    indexEntries(entries);
    std::vector<Key> keys;
    keys.reserve(std::size_t(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        const int record = _entrySlots[std::size_t(i)];
        const Live *state = record < 0 ? nullptr : &_records[std::size_t(record)];
        const int r = rank(entries[i], state);
        // Only active rows carry their activeOrder, so queued and done rows tie within their rank
        // and fall back to list order.
        keys.push_back(Key{r, r == 0 && state ? state->activeOrder : 0, i});
    }
    // For example, entries A queued, B active with order 2, C done and D active with order 1 give
    // keys (1,0,0), (0,2,1), (2,0,2) and (0,1,3), which sort to 3, 1, 0, 2.
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.activeOrder != b.activeOrder)
            return a.activeOrder < b.activeOrder;
        return a.origin < b.origin;
    });
    _sorted.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        _sorted[i] = keys[i].origin;
    _sortedVersion = _statusVersion;
    return _sorted;
}

namespace {

// Whether two lists name the same paths in the same order. A count pass hands over a new list
// with new texts every time; comparing them is far cheaper than looking every path up again.
bool samePaths(const DownloadEntryList &indexed, const DownloadEntryList &entries)
{
    // Two lists that share data and size are the same list, so the paths are not compared.
    if (indexed.constData() == entries.constData() && indexed.size() == entries.size())
        return true;
    if (indexed.size() != entries.size())
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &a = indexed[i].path;
        const QString &b = entries[i].path;
        // Texts that share data and size are equal without a character compare; only texts with
        // distinct data are compared in full.
        if ((a.constData() != b.constData() || a.size() != b.size()) && a != b)
            return false;
    }
    return true;
}

} // namespace

void DownloadLiveState::indexEntries(const DownloadEntryList &entries) const
{
    // With no list indexed yet, or with different paths, every entry is looked up again, and
    // entries without a record are remembered by path.
    if (!_indexed || !samePaths(*_indexed, entries)) {
        // A copy of the list is held so that the path texts compared by pointer in samePaths stay
        // alive.
        _indexed = entries;
        _entrySlots.assign(std::size_t(entries.size()), -1);
        _entriesWithoutRecord.clear();
        for (int i = 0; i < int(entries.size()); ++i) {
            const auto found = _recordByPath.constFind(entries[i].path);
            if (found != _recordByPath.cend())
                _entrySlots[std::size_t(i)] = *found;
            else
                _entriesWithoutRecord.insert(entries[i].path, i);
        }
        // The full pass has already seen every record, including the ones just made, so the
        // pending new records are dropped.
        _newRecords.clear();
        return;
    }
    // The paths are the same but the list object is new, so the new list is held for the next
    // pointer comparison.
    if (_indexed->constData() != entries.constData())
        _indexed = entries;
    // Paths that reported for the first time since: the entries they belong to take their record.
    for (const auto &[path, record] : std::as_const(_newRecords)) {
        // A path first reports once, so its entries are looked up here once.
        const auto [from, to] = std::as_const(_entriesWithoutRecord).equal_range(path);
        // Several entries can share a path, so every entry under that path takes the record.
        for (auto it = from; it != to; ++it)
            _entrySlots[std::size_t(it.value())] = record;
    }
    _newRecords.clear();
}

// Uses the same done test as isDoneItem, but reads records through the cached slots instead of
// looking each path up.
int DownloadLiveState::doneCount(const DownloadEntryList &entries) const
{
    indexEntries(entries);
    int done = 0;
    for (int i = 0; i < int(entries.size()); ++i) {
        const int record = _entrySlots[std::size_t(i)];
        done += entries[i].done || (record >= 0 && _records[std::size_t(record)].status == Status::success) ? 1 : 0;
    }
    return done;
}

DownloadLiveState::Pill DownloadLiveState::pill(const DownloadEntry &entry, int dots) const
{
    // A done item shows done first. After that, a missing record or any status other than active
    // shows as queued, and that includes failed.
    if (isDoneItem(entry))
        return {QStringLiteral("完成"), kDoneColour};
    const Live *state = live(entry.path);
    if (!state || !isActive(state->status))
        return {QStringLiteral("排队中"), kQueuedColour};
    // One to three dots cycle with the counter: 0 gives ".", 1 gives "..", and 5 gives "...".
    const QString trail(dots % 3 + 1, u'.');
    // A known total shows the percentage. Otherwise the received bytes show in MB with one
    // decimal, so 3145728 bytes shows as 3.0MB. With neither, only the word is shown.
    if (state->total >= 1)
        return {QStringLiteral("下载中 %1%").arg(state->progress) + trail, kDownloadingColour};
    if (state->received < 1)
        return {QStringLiteral("下载中") + trail, kDownloadingColour};
    return {QStringLiteral("下载中 ") + QString::number(double(state->received) / 1048576.0, 'f', 1) +
                QStringLiteral("MB") + trail,
            kDownloadingColour};
}

std::optional<qint64> DownloadLiveState::elapsedSeconds(const QString &path) const
{
    const Live *state = live(path);
    if (!state || !state->startMs)
        return std::nullopt;
    // A running download measures up to now, and an ended one up to endMs. Time is cut to whole
    // seconds, so 2999 ms gives 2, and it never goes below 0.
    const qint64 end = state->endMs ? *state->endMs : _clock();
    return std::max<qint64>(0, (end - *state->startMs) / 1000);
}

QString DownloadLiveState::subtitle(const DownloadEntry &entry, bool showCategory) const
{
    // The category appears only when asked for, and the work title and elapsed time only when
    // present.
    QString text = showCategory ? QStringLiteral("分类: ") + entry.category + QStringLiteral("  来源: ")
                                : QStringLiteral("来源: ");
    text += entry.source + QStringLiteral("  作品ID: ") + entry.dir;
    if (!entry.workTitle.isEmpty())
        text += QStringLiteral("  作品名称: ") + entry.workTitle;
    if (const auto seconds = elapsedSeconds(entry.path))
        text += QStringLiteral("  下载耗时: %1s").arg(*seconds);
    return text;
}
