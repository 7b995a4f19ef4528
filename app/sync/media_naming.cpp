/*
 * Turns media addresses into the file names the sync stores them under, and builds and checks the
 * paths of those files on disk. A name comes from the address's last one or two segments. A path
 * is built under "<shop>/imagedatas" only after both names pass SafePath's text check and the root
 * passes the confinement check; the root is cached per thread. A file counts as usable by a stat
 * rule alone: a regular file of at least one byte.
 */
#include "sync/media_naming.h"

#include "commons/storage/safe_path.h"
#include "commons/storage/shared_helper.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <optional>

namespace {

// The last segment split at its last dot; hasExt tells "photo." (an empty extension) apart from
// "photo" (none).
struct SplitName
{
    QString base;
    QString ext;
    bool hasExt = false;
};

// Example: "h/ab/photo.v2.jpg" gives base "photo.v2" and ext "jpg". With no "/", lastIndexOf gives
// -1, so the whole address is the segment.
SplitName splitLastSegment(const QString &url)
{
    const QString segment = url.mid(url.lastIndexOf('/') + 1);
    const qsizetype dot = segment.lastIndexOf('.');
    if (dot < 0)
        return {segment, {}, false};
    return {segment.left(dot), segment.mid(dot + 1), true};
}

QString joinBaseExt(const SplitName &split)
{
    // Puts back the dot whenever one was split off, so "photo." comes out as "photo." and not
    // "photo".
    return split.hasExt ? split.base + '.' + split.ext : split.base;
}

} // namespace

QString MediaNaming::mediaName(const QString &url)
{
    const qsizetype lastSlash = url.lastIndexOf('/');
    if (lastSlash < 0)
        return {};
    const QString head = url.left(lastSlash);
    const QString dir = head.mid(head.lastIndexOf('/') + 1);
    return dir + '_' + joinBaseExt(splitLastSegment(url));
}

QString MediaNaming::mediaType(const QString &url)
{
    if (!url.contains('/'))
        return QStringLiteral("jpg");
    // With a "/" but no dot in the last segment, the type is the empty text.
    return splitLastSegment(url).ext;
}

QString MediaNaming::indexVideoName(const QString &url)
{
    if (!url.contains('/'))
        return QStringLiteral("url");
    // "h/v/clip.mp4" gives "clip.mp4"; the folder segment is not used here, unlike mediaName.
    return joinBaseExt(splitLastSegment(url));
}

QString MediaNaming::resizeQuery(const QString &width)
{
    return QStringLiteral("?x-oss-process=image/resize,m_lfit,limit_1,w_") + width;
}

QString MediaNaming::withResize(const QString &url, const QString &width)
{
    return url + resizeQuery(width);
}

QString MediaNaming::deskImageUrl(const QString &url)
{
    const QString width = SharedHelper::getString(QStringLiteral("imagesize_desk"));
    // Only the exact text "0" keeps the full size; any other text, the empty text included, is
    // appended as the width.
    return width == QLatin1String("0") ? url : withResize(url, width);
}

QString MediaNaming::mediaRoot(const QString &shopDir)
{
    return shopDir + QStringLiteral("/imagedatas");
}

std::optional<QString> MediaNaming::filmFile(const QString &shopDir, const QString &filmId, const QString &name)
{
    // The "-4_" folder is tried first. A refused name or a missing file there falls through to the
    // bare id. isFile accepts an empty file, unlike isUsableFile.
    for (const QString &folder : {QStringLiteral("-4_") + filmId, filmId}) {
        const std::optional<QString> path = mediaPath(shopDir, folder, name);
        if (path && QFileInfo(*path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> MediaNaming::mediaPath(const QString &shopDir, const QString &folder, const QString &name)
{
    if (!SafePath::checkName(folder, QStringLiteral("media_dir")) || !SafePath::checkName(name, QStringLiteral("media_name")))
        return std::nullopt;
    // The root of the shop folder this thread asked about last is kept, so a pass over thousands of
    // files builds it once and the confinement check matches it by address.
    struct LastRoot
    {
        QString shopDir;
        QString root;
    };
    // Per thread, so concurrent passes need no lock. The shared-data pointer and the size are
    // compared first: the same QString data means the same text without comparing characters. When
    // the pointer differs but the text is equal, only shopDir is replaced, so later calls passing
    // this instance match by address again; different text rebuilds the root.
    thread_local std::optional<LastRoot> last;
    if (!last || last->shopDir.constData() != shopDir.constData() || last->shopDir.size() != shopDir.size()) {
        if (!last || last->shopDir != shopDir)
            last = LastRoot{shopDir, mediaRoot(shopDir)};
        else
            last->shopDir = shopDir;
    }
    const QString root = last->root;
    // Checked on every call, with the cached root; only building the root is saved.
    if (!SafePath::isConfinedRoot(shopDir, root))
        return std::nullopt;
    // Built in one allocation: a counting pass makes thousands.
    QString path;
    // The 2 is for the two slashes.
    path.reserve(root.size() + folder.size() + name.size() + 2);
    path.append(root).append(QLatin1Char('/')).append(folder).append(QLatin1Char('/')).append(name);
    return std::optional<QString>(std::move(path));
}

bool MediaNaming::isUsableFile(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && isUsableStat(info);
}

bool MediaNaming::isUsableStat(const struct stat &info)
{
    // st_size > 0 rejects the zero-byte files a crash can leave, so they are fetched again.
    return S_ISREG(info.st_mode) && info.st_size > 0;
}

bool MediaNaming::mediaExists(const QString &shopDir, const QString &folder, const QString &name)
{
    const auto path = mediaPath(shopDir, folder, name);
    return path && isUsableFile(*path);
}
