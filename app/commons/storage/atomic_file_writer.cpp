#include "commons/storage/atomic_file_writer.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/posix_io.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <functional>
#include <qcoro/qcorofuture.h>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const QString kTagStorage = QStringLiteral("storage");
constexpr int kRetryStepMs = 120;
constexpr int kCleanupAttempts = 2;
constexpr int kRenameAttempts = 4;

fs::path nativePath(const QString &path) { return fs::path(QFile::encodeName(path).toStdString()); }

FileResult failureFrom(const std::error_code &ec)
{
    return FileResult::failure(QString::fromLocal8Bit(ec.message().c_str()), ec.value() ? ec.value() : -1);
}

FileResult failureFromErrno(int err) { return failureFrom(std::error_code(err, std::generic_category())); }

QString errorFields(const FileResult &r)
{
    return "error_code=" + QString::number(r.errorCode) + " file_in_use=false error=" + r.error;
}

void waitBeforeRetry(int attempt) { QThread::msleep(ulong(attempt * kRetryStepMs)); }

bool exists(const QString &path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(nativePath(path), ec));
}

FileResult createParentFolder(const QString &file)
{
    if (ensurePrivateDir(QFileInfo(file).absolutePath()))
        return FileResult::success();
    return failureFromErrno(errno ? errno : EIO);
}

// _deleteIfExists
FileResult deleteIfExists(const QString &path, const QString &stage, int attempts)
{
    if (!exists(path))
        return FileResult::success();
    for (int attempt = 1;; ++attempt) {
        std::error_code ec;
        fs::remove(nativePath(path), ec);
        if (!ec)
            return FileResult::success();
        const FileResult failed = failureFrom(ec);
        AppLogger::warn(kTagStorage, "stage=" + stage + " delete_failed attempt=" + QString::number(attempt) + u'/'
                                         + QString::number(attempts) + " path=" + path + u' ' + errorFields(failed));
        if (attempt >= attempts)
            return failed;
        waitBeforeRetry(attempt);
    }
}

// The content reaches the disk before the rename publishes it; otherwise a power loss could leave
// an empty file under the final name.
FileResult writeSynced(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failureFromErrno(errno);
    restrictFdToOwner(fd);
    if (!writeAllToFd(fd, bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return failureFromErrno(err);
    }
    if (::close(fd) != 0)
        return failureFromErrno(errno);
    return FileResult::success();
}

bool isPlainFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void syncPath(const QString &path, int extraFlags = 0)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | extraFlags);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

FileResult copyToBackup(const QString &file, const QString &backup)
{
    if (const FileResult cleaned = deleteIfExists(backup, QStringLiteral("bak_cleanup_before_copy"), kCleanupAttempts);
        !cleaned.ok)
        return cleaned;
    // The target is about to be replaced by a new file, never written in place, so its present
    // content can become the backup by a second name: nothing is copied or flushed again, which
    // is most of what rewriting a large data file costs. Where the file system has no such names
    // (or the target is a link), it is copied.
    if (isPlainFile(file) && ::link(QFile::encodeName(file).constData(), QFile::encodeName(backup).constData()) == 0) {
        restrictToOwner(backup);
        return FileResult::success();
    }
    std::error_code ec;
    fs::copy_file(nativePath(file), nativePath(backup), fs::copy_options::overwrite_existing, ec);
    if (ec)
        return failureFrom(ec);
    // The copy takes the modes of a file written before files were kept owner-only.
    restrictToOwner(backup);
    syncPath(backup);
    return FileResult::success();
}

// _renameWithRetry: rename() replaces the target in one step, so there is never a moment
// without a file under the final name.
FileResult renameWithRetry(const QString &source, const QString &target)
{
    for (int attempt = 1;; ++attempt) {
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
            return FileResult::success();
        const FileResult failed = failureFromErrno(errno);
        AppLogger::warn(kTagStorage, "stage=tmp_rename_to_target rename_failed attempt=" + QString::number(attempt)
                                         + u'/' + QString::number(kRenameAttempts) + " src=" + source + " dst="
                                         + target + u' ' + errorFields(failed));
        if (attempt >= kRenameAttempts)
            return failed;
        waitBeforeRetry(attempt);
    }
}

FileResult writeAtomically(const QString &file, const QByteArray &bytes, bool keepBackup)
{
    const QString tmp = file + ".tmp";
    if (FileResult r = createParentFolder(file); !r.ok)
        return r;
    if (FileResult r = deleteIfExists(tmp, QStringLiteral("tmp_cleanup_before_write"), kCleanupAttempts); !r.ok)
        return r;
    if (FileResult r = writeSynced(tmp, bytes); !r.ok)
        return r;
    // An empty file is no version worth keeping (the shop folder's placeholder before the first
    // sync): copying it would replace a backup that had content by an empty one.
    if (keepBackup && exists(file) && QFileInfo(file).size() > 0) {
        if (FileResult r = copyToBackup(file, file + ".bak"); !r.ok)
            return r;
    }
    if (FileResult r = renameWithRetry(tmp, file); !r.ok)
        return r;
    syncPath(QFileInfo(file).absolutePath(), O_DIRECTORY);
    return FileResult::success();
}

// Writes of one path form a chain: each starts on a worker once the one before it has finished,
// so two writers never remove each other's ".tmp" and the last call wins.
class WriteChains
{
public:
    static WriteChains &instance()
    {
        static WriteChains chains;
        return chains;
    }

    QFuture<FileResult> enqueue(const QString &key, std::function<FileResult()> job)
    {
        QMutexLocker lock(&_mutex);
        Chain &chain = _chains[key];
        QFuture<FileResult> previous = chain.pending > 0 ? chain.tail : QtFuture::makeReadyFuture(FileResult());
        chain.tail = previous.then(QThreadPool::globalInstance(), [job = std::move(job)](FileResult) { return job(); });
        ++chain.pending;
        return chain.tail;
    }

    void release(const QString &key)
    {
        QMutexLocker lock(&_mutex);
        const auto it = _chains.find(key);
        if (it != _chains.end() && --it->pending == 0)
            _chains.erase(it);
    }

private:
    struct Chain
    {
        QFuture<FileResult> tail;
        int pending = 0;
    };
    QMutex _mutex;
    QHash<QString, Chain> _chains;
};

} // namespace

QCoro::Task<FileResult> AtomicFileWriter::writeString(QString file, QString text, bool keepBackup)
{
    const QString key = QFileInfo(file).absoluteFilePath();
    QFuture<FileResult> done = WriteChains::instance().enqueue(
        key, [file, bytes = text.toUtf8(), keepBackup] { return writeAtomically(file, bytes, keepBackup); });
    const FileResult result = co_await done;
    WriteChains::instance().release(key);
    co_return result;
}
