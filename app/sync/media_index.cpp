#include "sync/media_index.h"

#include "commons/storage/posix_io.h"
#include "sync/media_naming.h"

#include <QFile>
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
        forEachEntry(rootFd, [&](int rootDir, const char *folderName, unsigned char type) {
            if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
                return;
            const int folderFd = ::openat(rootDir, folderName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folderFd < 0)
                return;
            QSet<QString> &usable = index->_files[QFile::decodeName(folderName)];
            forEachEntry(folderFd, [&](int folderDir, const char *fileName, unsigned char) {
                // Links are followed, as the check of one file follows them.
                struct stat info;
                if (::fstatat(folderDir, fileName, &info, 0) == 0 && MediaNaming::isUsableStat(info))
                    usable.insert(QFile::decodeName(fileName));
            });
        });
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
