#pragma once

#include "commons/json_util.h"
#include "features/downloads/download_entry.h"

#include <QColor>
#include <QHash>
#include <QMultiHash>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// What the download pages know of each file's download while they are open, from the
// "downloadProgress" events, and the order and texts their rows are drawn with. No widgets: the
// pages draw from it, the tests and the benchmark drive it with numbers.
class DownloadLiveState final
{
public:
    // The statuses the pages tell apart; any other text is "other" (drawn as queued).
    enum class Status : quint8
    {
        none, // no status text
        other,
        start,
        downloading,
        success,
        failed,
    };
    struct Live
    {
        int progress = 0;
        Status status = Status::none;
        qint64 received = 0;
        qint64 total = 0;
        std::optional<qint64> startMs; // the first "start"
        std::optional<qint64> endMs;   // the last "success" or "failed" after it
        int activeOrder = 0;           // 0: never reported "start" or "downloading"
    };
    struct Pill
    {
        QString text;
        QColor colour;
    };

    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;
    explicit DownloadLiveState(Clock clock = {});

    // False when the payload is ignored (not a map, no path).
    bool onDownloadProgress(const Json &payload);

    const Live *live(const QString &path) const;
    bool isDoneItem(const DownloadEntry &entry) const;
    bool isDownloading(const DownloadEntry &entry) const;
    // Raised by every status change and every reload; the order is recomputed only then.
    quint64 statusVersion() const { return _statusVersion; }
    void bumpStatusVersion() { ++_statusVersion; }

    // Indexes into entries: downloading (in first-report order), then queued, then done; ties in
    // list order. Reused while no status changed and the list kept its length.
    const std::vector<int> &ordered(const DownloadEntryList &entries);
    int doneCount(const DownloadEntryList &entries) const;

    // dots: the page's dot counter.
    Pill pill(const DownloadEntry &entry, int dots) const;
    QString subtitle(const DownloadEntry &entry, bool showCategory) const;
    std::optional<qint64> elapsedSeconds(const QString &path) const;

    static inline const QColor kDoneColour = QColor(0xFF07C160u);
    static inline const QColor kDownloadingColour = QColor(0xFF3078D2u);
    static inline const QColor kQueuedColour = QColor(0xFFDFAF81u);

private:
    int rank(const DownloadEntry &entry, const Live *live) const;
    // The record of an event's path and whether this report made it; no record for a missing or
    // empty path.
    std::pair<Live *, bool> recordFor(const Json *pathValue);
    std::pair<int, bool> recordForText(const QString &path);
    // Brings _entrySlots up to date for entries: each entry's live record, found by its path once
    // per list and once per path that first reports, not on every re-sort.
    void indexEntries(const DownloadEntryList &entries) const;

    Clock _clock;
    // The records by path; a record keeps its place in _records once made. Events find theirs by
    // the path's bytes as they arrive, so the flood of progress events makes no text.
    QHash<QString, int> _recordByPath;
    std::unordered_map<std::string, int> _recordByBytes;
    std::deque<Live> _records;
    // Records made since the entries were last indexed.
    mutable std::vector<std::pair<QString, int>> _newRecords;
    // The list indexed, held so that its paths' texts stay alive: a list whose paths are the same
    // texts (a reload with fresh presence) keeps the index.
    mutable std::optional<DownloadEntryList> _indexed;
    mutable std::vector<int> _entrySlots; // per entry: its record, or -1
    mutable QMultiHash<QString, int> _entriesWithoutRecord; // path -> entry index
    int _activeCounter = 0;
    quint64 _statusVersion = 0;
    std::vector<int> _sorted;
    std::optional<quint64> _sortedVersion;
};
