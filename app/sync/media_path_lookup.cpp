/*
 * Answers whether media files are there, for many files at a time. Each folder name is checked
 * once and its result, a refusal included, is kept in a hash. find then joins the file name onto
 * the folder and does one lstat: a missing or plain entry is answered at once, while a symlink
 * must pass SafePath::isInside before its target's existence is asked.
 */
#include "sync/media_path_lookup.h"

#include "commons/storage/safe_path.h"
#include "sync/media_naming.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

enum class Kind { Missing, Plain, SymLink };

Kind lstatKind(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Kind::Missing;
    return S_ISLNK(info.st_mode) ? Kind::SymLink : Kind::Plain;
}

QString joined(const QString &parent, const QString &name)
{
    // Avoids a double slash when the parent already ends with '/'.
    return parent.endsWith(u'/') ? parent + name : parent + u'/' + name;
}

} // namespace

MediaPathLookup::MediaPathLookup(const QString &shopDir)
    : _root(MediaNaming::mediaRoot(shopDir)), _realRoot(SafePath::resolve(_root))
{
}

const QString *MediaPathLookup::folder(const QString &name)
{
    auto it = _folders.find(name);
    if (it == _folders.end()) {
        std::optional<QString> checked;
        // When the root did not resolve, every folder is refused.
        if (_realRoot && SafePath::isSafeName(name)) {
            const QString path = joined(_root, name);
            // Below a resolved root, a part that is not a symlink resolves to itself and so
            // stays inside; only a symlink needs the full check.
            if (lstatKind(path) != Kind::SymLink || SafePath::isInside(_root, path))
                checked = path;
        }
        // A refusal is stored as nullopt, so a refused name is not checked again.
        it = _folders.insert(name, checked);
    }
    return it->has_value() ? &**it : nullptr;
}

std::optional<MediaPathLookup::Found> MediaPathLookup::find(const QString &folderName, const QString &name)
{
    const QString *parent = folder(folderName);
    if (!parent || !SafePath::isSafeName(name))
        return std::nullopt;
    const QString path = joined(*parent, name);
    switch (lstatKind(path)) {
    case Kind::Missing:
        return Found{path, false};
    case Kind::Plain:
        return Found{path, true};
    case Kind::SymLink:
        break;
    }
    if (!SafePath::isInside(*parent, path))
        return std::nullopt;
    // QFileInfo::exists follows the link, so a link inside the folder whose target is gone gives
    // exists false.
    return Found{path, QFileInfo::exists(path)};
}
