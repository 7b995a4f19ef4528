#pragma once

#include <QPair>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The storage figures of the settings' cache page: the size of the current shop's data folder and
// the free and total space of the volume that holds it. Measuring never fails the caller: what
// cannot be read counts as nothing, a disk query that fails or hangs gives (0, 0).
class CacheStorageInfo final
{
public:
    qint64 cacheBytes = 0;
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;

    // The used share of the volume, 0 … 1; 0 when the figures say nothing.
    double usedRatio() const;
    // "--", "0B" … "1023B", "1.00K", "100K", "1.50M", …, "2048T": powers of 1024, two decimals
    // below 100 of a unit.
    static QString formatBytes(qint64 bytes);

    // Measures the shop folder (the walk on a worker thread) and its volume.
    static QCoro::Task<CacheStorageInfo> load();
    // The figures of a "df -k" output: the last line's size and available 1024-byte blocks.
    static QPair<qint64, qint64> parseDfOutput(const QString &output);

    // Tests run another program in place of "df" and shorten its time limit; nullopt restores.
    static void setDfForTests(std::optional<QString> program, std::optional<int> timeoutMs);

private:
    friend class CacheStorageInfoTestPeer;

    // The regular files below folder, links not followed; 0 for a missing folder.
    static QCoro::Task<qint64> _directorySize(QString folder);
    // (free bytes, total bytes) of the volume holding path; (0, 0) when it cannot be told.
    static QCoro::Task<QPair<qint64, qint64>> _diskSpaceNear(QString path);
    // Runs "df -k <path>" (no shell, off the UI thread), at most 5 s; nullopt when it could not be
    // started.
    static QCoro::Task<std::optional<QPair<qint64, qint64>>> _unixDiskSpace(QString path, QString *error);
};
