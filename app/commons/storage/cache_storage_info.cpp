/*
 * Measures how much the current shop's data folder holds and how full its volume is, for the cache
 * page. load resolves the shop folder, then runs two jobs on worker threads side by side: a walk
 * that adds up regular file sizes, and a "df -k" run that is parsed into free and total bytes.
 * Each failure is logged and turns into zero figures, so load itself never fails. The df program
 * and time limit come from two function-local statics that setDfForTests writes and every disk
 * query reads afresh.
 */
#include "commons/storage/cache_storage_info.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/posix_io.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>
#include <vector>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTag = QStringLiteral("storage");
constexpr int kDfTimeoutMs = 5000;

// One shared slot per setting, so a value set by setDfForTests is picked up by the next
// _unixDiskSpace call.
std::optional<QString> &dfProgramOverride()
{
    static std::optional<QString> program;
    return program;
}

std::optional<int> &dfTimeoutOverride()
{
    static std::optional<int> timeout;
    return timeout;
}

struct WalkResult
{
    qint64 bytes = 0;
    std::optional<QString> error;
};

// Errors that let the walk skip a subfolder: no permission, gone meanwhile, no longer a folder, or
// a link that O_NOFOLLOW refused with ELOOP.
bool skippable(int error) { return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR || error == ELOOP; }

// Adds up the regular files; links are neither followed nor counted, and what cannot be read (a
// file gone meanwhile, a folder without permission) adds nothing. One directory is open at a time
// and each file costs one stat relative to it: the page waits for this walk.
WalkResult walk(const QString &folder)
{
    WalkResult result;
    // An explicit stack in place of recursion, so the walk is depth-first and only one directory
    // handle is open at a time; child paths are built by appending "/" and the entry name to the
    // encoded parent path.
    std::vector<QByteArray> pending{QFile::encodeName(folder)};
    bool root = true;
    while (!pending.empty()) {
        const QByteArray path = std::move(pending.back());
        pending.pop_back();
        // O_NOFOLLOW makes a linked folder fail with ELOOP, which skippable accepts, so linked
        // folders are skipped and never entered.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            // Only subfolders may fail quietly: any failure on the first path, or a non-skippable
            // one deeper down, ends the walk and keeps the bytes counted so far.
            if (root || !skippable(error)) {
                result.error = QString::fromLocal8Bit(std::strerror(error));
                return result;
            }
            continue;
        }
        root = false;
        // readdir returns null both at the end and on failure; errno is cleared before each call
        // so a nonzero value afterwards can only mean a read error.
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (isSelfOrParentEntry(name))
                continue;
            unsigned char type = entry->d_type;
            struct stat info;
            bool stated = false;
            // A file system that leaves d_type as DT_UNKNOWN forces a stat; an entry that cannot
            // be stat'ed (removed meanwhile) is skipped, and anything neither regular nor a folder
            // is marked DT_LNK and not counted.
            if (type == DT_REG || type == DT_UNKNOWN) {
                if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                stated = true;
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
            }
            // The apparent size st_size is counted, not the blocks allocated; a DT_DIR entry is
            // pushed without a stat.
            if (type == DT_REG && stated)
                result.bytes += qint64(info.st_size);
            else if (type == DT_DIR)
                pending.push_back(path + '/' + name);
            errno = 0;
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0) {
            result.error = QString::fromLocal8Bit(std::strerror(readError));
            return result;
        }
    }
    return result;
}

// A field that is not a number counts as 0 blocks.
qint64 blocks(const QString &field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? value : 0;
}

struct DfAnswer
{
    // Once set, even to (0, 0), it means df ran; a timeout or a nonzero exit leaves (0, 0) here.
    std::optional<QPair<qint64, qint64>> space; // nullopt: df could not be started
    QString error;
    bool timedOut = false;
};

// Runs "<program> -k <path>" directly, no shell, and waits at most timeoutMs for it.
DfAnswer runDf(const QString &program, const QString &path, int timeoutMs)
{
    DfAnswer answer;
    auto process = std::make_unique<QProcess>();
    process->start(program, {QStringLiteral("-k"), path}, QIODevice::ReadOnly);
    // Only a process that is still NotRunning after the wait failed to start; one still starting
    // goes on to the finish wait.
    if (!process->waitForStarted(timeoutMs) && process->state() == QProcess::NotRunning) {
        answer.error = process->errorString();
        return answer;
    }
    // From here on the answer is never nullopt, so _diskSpaceNear returns (0, 0) without its own
    // warning; the timeout warning in _unixDiskSpace is the only log line.
    answer.space = QPair<qint64, qint64>(0, 0);
    if (!process->waitForFinished(timeoutMs) && process->state() != QProcess::NotRunning) {
        answer.timedOut = true;
        process->kill();
        // A df stuck in the kernel may outlive even a kill; the process object would then block
        // this thread until it ends, so it is let go instead.
        if (!process->waitForFinished(1000))
            (void)process.release();
        return answer;
    }
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        answer.space = CacheStorageInfo::parseDfOutput(QString::fromLocal8Bit(process->readAllStandardOutput()));
    return answer;
}

} // namespace

double CacheStorageInfo::usedRatio() const
{
    // Example: total 0, or free 600 of total 500, gives 0; free 250 of total 1000 gives 0.75.
    if (totalBytes <= 0 || totalBytes - freeBytes <= 0)
        return 0;
    return std::clamp(double(totalBytes - freeBytes) / double(totalBytes), 0.0, 1.0);
}

QString CacheStorageInfo::formatBytes(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("--");
    static const char *const units[] = {"B", "K", "M", "G", "T"};
    double value = double(bytes);
    int unit = 0;
    // The unit is capped at T, so larger values stay in terabytes: 2^52 bytes gives "4096T".
    // Example: 1536 divides once to 1.5, giving "1.50K"; 102400 gives 100, so "100K" with no
    // decimals.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0)
        return QString::number(bytes) + QLatin1Char('B');
    return QString::number(value, 'f', value >= 100 ? 0 : 2) + QLatin1String(units[unit]);
}

QCoro::Task<CacheStorageInfo> CacheStorageInfo::load()
{
    const QString shopDir = co_await resolveShopDataDirectory();
    CacheStorageInfo info;
    // Both start at once on worker threads: the disk query need not wait for the walk.
    QCoro::Task<qint64> walking = _directorySize(shopDir);
    QCoro::Task<QPair<qint64, qint64>> asking = _diskSpaceNear(shopDir);
    info.cacheBytes = co_await walking;
    const QPair<qint64, qint64> space = co_await asking;
    info.freeBytes = space.first;
    info.totalBytes = space.second;
    co_return info;
}

QCoro::Task<qint64> CacheStorageInfo::_directorySize(QString folder)
{
    if (!QFileInfo(folder).isDir())
        co_return 0;
    // The walk runs on the global thread pool; the folder is captured by value.
    QFuture<WalkResult> walking = QtConcurrent::run([folder] { return walk(folder); });
    const WalkResult result = co_await walking;
    if (result.error)
        AppLogger::warn(kTag, QStringLiteral("cache_size_failed path=%1 err=%2").arg(folder, *result.error));
    co_return result.bytes;
}

QCoro::Task<QPair<qint64, qint64>> CacheStorageInfo::_diskSpaceNear(QString path)
{
    QString error;
    // error is filled only when df could not be started.
    const std::optional<QPair<qint64, qint64>> space = co_await _unixDiskSpace(path, &error);
    if (space)
        co_return *space;
    AppLogger::warn(kTag, QStringLiteral("disk_space_failed path=%1 err=%2").arg(path, error));
    co_return QPair<qint64, qint64>(0, 0);
}

QCoro::Task<std::optional<QPair<qint64, qint64>>> CacheStorageInfo::_unixDiskSpace(QString path, QString *error)
{
    // Starting a process blocks its thread until the program runs: not the UI thread's job.
    QFuture<DfAnswer> running = QtConcurrent::run(runDf, dfProgramOverride().value_or(QStringLiteral("df")), path,
                                                  dfTimeoutOverride().value_or(kDfTimeoutMs));
    const DfAnswer answer = co_await running;
    if (answer.timedOut) {
        // A hung mount must not keep the page loading.
        AppLogger::warn(kTag, QStringLiteral("disk_space_failed path=%1 err=timeout").arg(path));
    }
    if (!answer.space)
        *error = answer.error;
    co_return answer.space;
}

// Example: header plus "/dev/disk1 1000 400 600 40% /" gives fields[1]=1000 and fields[3]=600, so
// (614400, 1024000); fewer than two non-empty lines or four fields gives (0, 0).
QPair<qint64, qint64> CacheStorageInfo::parseDfOutput(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.size() < 2)
        return {0, 0};
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList fields = lines.last().split(whitespace);
    if (fields.size() < 4)
        return {0, 0};
    return {blocks(fields.at(3)) * 1024, blocks(fields.at(1)) * 1024};
}

// A nullopt clears the slot, so value_or falls back to "df" and kDfTimeoutMs.
void CacheStorageInfo::setDfForTests(std::optional<QString> program, std::optional<int> timeoutMs)
{
    dfProgramOverride() = std::move(program);
    dfTimeoutOverride() = timeoutMs;
}
