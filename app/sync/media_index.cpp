#include "sync/media_index.h"

#include "commons/storage/posix_io.h"
#include "sync/media_naming.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <dirent.h>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The entries of the folder open as fd other than "." and ".."; closes fd.
template<typename Fn>
void forEachEntry(int fd, Fn &&fn)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (isSelfOrParentEntry(entry->d_name))
            continue;
        fn(::dirfd(dir), entry->d_name, entry->d_type);
    }
    ::closedir(dir);
}

// The names of the folders under the media root open as rootFd (left open).
QList<QByteArray> folderNames(int rootFd)
{
    QList<QByteArray> names;
    const int listFd = ::dup(rootFd);
    if (listFd < 0)
        return names;
    forEachEntry(listFd, [&](int, const char *name, unsigned char type) {
        if (type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN)
            names.append(QByteArray(name));
    });
    return names;
}

QSet<QString> usableFilesOf(int rootFd, const QByteArray &folder)
{
    QSet<QString> usable;
    const int folderFd = ::openat(rootFd, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return usable;
    forEachEntry(folderFd, [&](int folderDir, const char *fileName, unsigned char) {
        // Links are followed, as the check of one file follows them.
        struct stat info;
        if (::fstatat(folderDir, fileName, &info, 0) == 0 && MediaNaming::isUsableStat(info))
            usable.insert(QFile::decodeName(fileName));
    });
    return usable;
}

} // namespace

MediaIndex::MediaIndex(QString shopDir)
    : _shopDir(std::move(shopDir))
{
}

QCoro::Task<std::shared_ptr<MediaIndex>> MediaIndex::scan(QString shopDir)
{
    QFuture<std::shared_ptr<MediaIndex>> scanning = QtConcurrent::run([shopDir] {
        auto index = std::make_shared<MediaIndex>(shopDir);
        const QByteArray root = QFile::encodeName(MediaNaming::mediaRoot(shopDir));
        const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0)
            return index;
        const QList<QByteArray> folders = folderNames(rootFd);
        // A large shop has thousands of work folders, each checked file by file: on a full shop
        // folder this pass is most of what a sync with nothing to fetch costs, so the folders
        // are read side by side.
        const QList<QSet<QString>> usable = QtConcurrent::blockingMapped(
            folders, [rootFd](const QByteArray &folder) { return usableFilesOf(rootFd, folder); });
        ::close(rootFd);
        for (qsizetype i = 0; i < folders.size(); ++i)
            index->_files.insert(QFile::decodeName(folders[i]), usable[i]);
        return index;
    });
    co_return co_await scanning;
}

bool MediaIndex::has(const QString &folder, const QString &name) const
{
    const auto found = _files.constFind(folder);
    return found != _files.constEnd() && found->contains(name);
}

void MediaIndex::add(const QString &folder, const QString &name)
{
    _files[folder].insert(name);
}
