/*
 * Lists the media root and the folders directly in it with POSIX calls, and deletes files and
 * empty folders there without following links. list() reads the root once and, for each real
 * folder in it, takes that folder's non-folder entries through filesIn(). Both go through
 * readFolder(), which returns the names sorted and marks an entry as a folder only when it is a
 * directory itself. deleteFiles() and removeFolder() first check with isBelowRoot() that the path
 * lies at most two levels, or one level, under the root. Both treat an entry that vanished in the
 * meantime as done.
 */
#include "sync/orphan_media_folders.h"

#include "commons/storage/posix_io.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// The message text of every failure in this file: the operation, the path, the system's text for
// the errno value and the number itself.
QString osError(const char *what, const QString &path, int error)
{
    return QStringLiteral("FileSystemException: %1, path = '%2' (OS Error: %3, errno = %4)")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error)), QString::number(error));
}

// The entries of a folder, without "." and ".."; each with whether it is a real folder.
struct Entry
{
    QString name;
    bool isFolder = false;
};

// Returns nullopt with *error set when the folder cannot be opened or a readdir call fails; an
// empty folder gives an empty list, not an error.
std::optional<QList<Entry>> readFolder(const QString &path, QString *error)
{
    DIR *dir = ::opendir(native(path).constData());
    if (!dir) {
        *error = osError("Directory listing failed", path, errno);
        return std::nullopt;
    }
    QList<Entry> entries;
    // errno is cleared before each readdir so that a null return with errno still zero can be told
    // apart from a read error: it is the end of the listing.
    errno = 0;
    while (dirent *item = ::readdir(dir)) {
        if (isSelfOrParentEntry(item->d_name))
            continue;
        const QByteArray raw(item->d_name);
        // The entry's own type (a link is a link); asked of the file only when the listing
        // does not tell it.
        bool folder = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat info {};
            // When fstatat fails, the entry counts as no folder and is listed as a file.
            folder = ::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.append({QFile::decodeName(raw), folder});
        errno = 0;
    }
    // Saved before closedir, which may itself set errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        *error = osError("Directory listing failed", path, readError);
        return std::nullopt;
    }
    // Sorting by name keeps the order of folders and files, and so the order of deletions, the
    // same from run to run, whatever order the file system lists them in.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

// lstat, not stat: a link to a folder is no real folder.
bool isRealFolder(const QString &path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Only paths one or two levels below the root, as the listing gave them, are ever touched.
bool isBelowRoot(const QString &root, const QString &path, int maxDepth)
{
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    if (!cleanPath.startsWith(cleanRoot + QLatin1Char('/')))
        return false;
    // Example: root "/s/imagedatas" and path "/s/imagedatas/-3_7/a.jpg" give the parts ["-3_7",
    // "a.jpg"]. That is accepted with maxDepth 2 and refused with 1. A path equal to the root
    // fails the prefix test above.
    const QStringList parts = cleanPath.mid(cleanRoot.size() + 1).split(QLatin1Char('/'));
    if (parts.size() > maxDepth)
        return false;
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

} // namespace

OrphanMediaFolders::Listing OrphanMediaFolders::list(const QString &mediaRoot)
{
    Listing listing;
    // A missing media root is no error: the listing comes back with no folders and no error.
    if (!isRealFolder(mediaRoot))
        return listing;
    QString error;
    const auto entries = readFolder(mediaRoot, &error);
    if (!entries) {
        listing.error = error;
        return listing;
    }
    // Loose files and links in the root itself are passed over.
    for (const Entry &entry : *entries) {
        if (!entry.isFolder)
            continue;
        Folder folder{entry.name, mediaRoot + QLatin1Char('/') + entry.name, {}};
        auto files = filesIn(folder.path, &error);
        // The first folder that cannot be read ends the listing; the folders listed before it stay
        // in the result, alongside the error.
        if (!files) {
            listing.error = error;
            return listing;
        }
        folder.files = std::move(*files);
        listing.folders.append(std::move(folder));
    }
    return listing;
}

std::optional<QStringList> OrphanMediaFolders::filesIn(const QString &folderPath, QString *error)
{
    const auto entries = readFolder(folderPath, error);
    if (!entries)
        return std::nullopt;
    QStringList files;
    for (const Entry &entry : *entries) {
        if (!entry.isFolder)
            files.append(entry.name);
    }
    return files;
}

std::optional<QString> OrphanMediaFolders::deleteFiles(const QString &mediaRoot, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!isBelowRoot(mediaRoot, path, 2))
            return QStringLiteral("FileSystemException: refused to delete outside the media folder, path = '%1'").arg(path);
        // lstat does not follow a link, so a link is deleted as a file. A path already gone is
        // skipped. A directory is refused with EISDIR, which ends the loop at that path.
        struct stat info {};
        if (::lstat(native(path).constData(), &info) != 0) {
            if (errno == ENOENT)
                continue;
            return osError("Cannot delete file", path, errno);
        }
        if (S_ISDIR(info.st_mode))
            return osError("Cannot delete file", path, EISDIR);
        // ENOENT here means the file vanished between lstat and unlink, which counts as deleted.
        if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
            return osError("Cannot delete file", path, errno);
    }
    return std::nullopt;
}

std::optional<QString> OrphanMediaFolders::removeFolder(const QString &mediaRoot, const QString &path)
{
    // maxDepth 1: only a folder directly in the root may be removed.
    if (!isBelowRoot(mediaRoot, path, 1))
        return QStringLiteral("FileSystemException: refused to delete outside the media folder, path = '%1'").arg(path);
    // A path that is missing, or that is no real folder, is treated as nothing to remove.
    if (!isRealFolder(path))
        return std::nullopt;
    // rmdir fails on a folder that still holds entries, and that failure is returned with its
    // errno.
    if (::rmdir(native(path).constData()) != 0 && errno != ENOENT)
        return osError("Deletion failed", path, errno);
    return std::nullopt;
}
