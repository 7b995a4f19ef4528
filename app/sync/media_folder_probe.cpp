#include "sync/media_folder_probe.h"

#include "sync/media_naming.h"

#include <QFile>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file name's bytes as Qt encodes names, without a temporary for plain ASCII.
void appendEncoded(std::string &out, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            out += QFile::encodeName(text).toStdString();
            return;
        }
    }
    const std::size_t start = out.size();
    out.resize(start + std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i)
        out[start + std::size_t(i)] = char(text.at(i).unicode());
}

} // namespace

MediaFolderProbe::MediaFolderProbe(const QString &shopDir)
    : _fd(::open(QFile::encodeName(MediaNaming::mediaRoot(shopDir)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

MediaFolderProbe::~MediaFolderProbe()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool MediaFolderProbe::usable(const QString &dir, const QString &name, const QString &path) const
{
    if (_fd < 0)
        return MediaNaming::isUsableFile(path);
    // One buffer per thread: the probe is asked from every thread of a pass at once.
    thread_local std::string relative;
    relative.clear();
    appendEncoded(relative, dir);
    relative.push_back('/');
    appendEncoded(relative, name);
    struct stat info;
    return ::fstatat(_fd, relative.c_str(), &info, 0) == 0 && MediaNaming::isUsableStat(info);
}
