/*
 * Owner-only file and folder helpers over raw POSIX calls. ensurePrivateDir and openPrivateAppend
 * create with 0700 or 0600 and then call the restrict functions, which share restrictStat's rule
 * for what to strip. writeAllToFd loops until the whole buffer is written.
 */
#include "commons/storage/posix_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool writeAllToFd(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A short write returns a smaller n, and the pointer and count advance by it so that the
        // next call writes only the rest.
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

namespace {

void restrictStat(const struct stat &st, const std::function<void(mode_t)> &chmodTo)
{
    // A folder with the sticky bit is shared by design (the system's temporary folder): never ours.
    if (st.st_uid != ::geteuid() || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return;
    // Example: a file at 0644 leaves 0044 outside keep 0600, so chmod sets 0644 & 0600 = 0600,
    // while a file already at 0400 leaves nothing outside keep and is untouched.
    const mode_t keep = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777 & ~keep) != 0)
        chmodTo(st.st_mode & keep);
}

} // namespace

bool ensurePrivateDir(const QString &path, bool *made)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Walks up from the target collecting each missing ancestor, prepended so that creation runs
    // from the outermost folder down, and stops at the root, whose parent path is itself.
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST is tolerated because the folder may have appeared between the exists check and
        // mkdir; isDir below still confirms it is a folder.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (!QFileInfo(target).isDir())
        return false;
    restrictToOwner(target);
    if (made)
        *made = !missing.isEmpty();
    return true;
}

int openPrivateAppend(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    restrictFdToOwner(fd);
    return fd;
}

bool restrictToOwner(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        restrictStat(st, [&native](mode_t mode) { ::chmod(native.constData(), mode); });
    return true;
}

void restrictFdToOwner(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        restrictStat(st, [fd](mode_t mode) { ::fchmod(fd, mode); });
}
