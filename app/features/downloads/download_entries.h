#pragma once

#include "commons/json_util.h"
#include "features/downloads/download_entry.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

struct DownloadCounts
{
    int nums = 0;
    int totals = 0;
};

// The result of a counting pass; error is set (and the rest empty) when a data file was not JSON
// or could not be read.
struct DownloadStats
{
    // Each counted row's entries, in the order the rows were counted.
    QList<DownloadEntryList> rowEntries;
    qsizetype entryCount = 0;
    QHash<QString, DownloadCounts> countsByCategoryId;
    QHash<QString, DownloadEntryList> entriesByCategoryId;
    int refusedNames = 0;
    QString error;
    bool ok() const { return error.isNull(); }
    // Every row's entries one after the other.
    DownloadEntryList allEntries() const;
};

struct DownloadEntriesResult
{
    DownloadEntryList entries;
    QString error;
    bool ok() const { return error.isNull(); }
};

// Which media files the catalogue data files name, whether each is on disk, and the counts of
// the download center's category rows. The download center owns it and hands it its rows, load
// token and whether it is still shown; counts reach the rows only through replaceRows.
// Reading runs through the recovery reader; decoding, existence checks and building run on a
// worker over plain values, one decode of the ten data files per pass.
class DownloadEntries final : public QObject
{
    Q_OBJECT
public:
    struct Owner
    {
        std::function<Json()> rows;
        // Replaces the owner's rows and rebuilds it.
        std::function<void(Json rows)> replaceRows;
        std::function<int()> loadToken;
        std::function<bool()> mounted;
    };
    // Monotonic microseconds.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kAllEntriesCacheMicros = 45'000'000;
    static constexpr qint64 kSlowSyncIoMs = 50;

    explicit DownloadEntries(Owner owner, QObject *parent = nullptr, Clock clock = {});

    // Display order: the "home" row first, the rest as given. The input is not changed.
    static Json _orderedDownloadRows(const Json &rows);

    // Counts every row and publishes the counts, unless the owner is gone or a newer load began.
    // The pass's error, null when it succeeded or had nothing to do.
    QCoro::Task<QString> _syncDownloadCountsFromEntries(std::optional<int> loadToken = std::nullopt);
    // One row's counted entries with done taken again from the disk; nullopt when counting failed.
    QCoro::Task<std::optional<DownloadEntryList>> _loadCategoryDetailEntries(QString categoryId);
    // All counted entries, served from a cache for 45 s; nullopt when counting failed.
    QCoro::Task<std::optional<DownloadEntryList>> _buildAllDownloadEntries();
    void _invalidateAllQueueCache();

    // Starts the counting pass of the load with this token before its rows are known: rowsFromTree
    // makes them on the worker from the shop-type tree of "-5images.dat", as the owner will. That
    // load's pass takes the result when its rows came out the same; otherwise it counts anew.
    using RowsFromTree = std::function<Json(const Json &tree)>;
    QCoro::Task<> prefetchCounts(int loadToken, RowsFromTree rowsFromTree);
    static void _warnIfSlowSyncIo(const QString &stage, const QElapsedTimer &stopwatch);

    // What the caches hold, for the owner's checks.
    bool hasAllEntriesCache() const { return _allEntriesCache.has_value(); }
    bool hasCategoryEntries(const QString &categoryId) const { return _entriesByCategory.contains(categoryId); }

private:
    friend class DownloadEntriesTestPeer;

    // The entries of one category, in the order the data files name them.
    QCoro::Task<DownloadEntriesResult> _buildCategoryDownloadEntries(QString categoryId);
    // Every row's entries, each file counted once, in the first row (display order) that names it.
    QCoro::Task<DownloadStats> _computeGlobalDownloadStats(Json rows);
    QCoro::Task<DownloadEntryList> _refreshDownloadEntryDoneStatus(DownloadEntryList entries);

    struct PrefetchedPass
    {
        bool ok = false;
        QStringList rowIds;
        QStringList rowNames;
        DownloadStats stats;
    };

    // The bookkeeping of a pass that succeeded: its size, its refused names and the rows' entries.
    void acceptStats(const DownloadStats &stats);
    void storeCategoryEntries(const DownloadStats &stats);
    void storeAllEntries(const DownloadStats &stats, qint64 now);

    Owner _owner;
    Clock _clock;
    // The rows' entries of the last pass; joined once when first served.
    std::optional<QList<DownloadEntryList>> _allEntriesCache;
    std::optional<DownloadEntryList> _allEntriesJoined;
    std::optional<qint64> _allEntriesCacheTime;
    QHash<QString, DownloadEntryList> _entriesByCategory;
    std::optional<std::pair<int, QFuture<PrefetchedPass>>> _prefetch;
};
