#pragma once

#include <QString>
#include <optional>

// The one check that turns names from outside (the server's ids, file names, the last segments
// of addresses) into local paths. A name that fails must be treated like a failed download:
// logged, recorded, and never written, read or deleted.
class SafePath final
{
public:
    SafePath() = delete;

    // The longest name a file system holds (in UTF-8 bytes), and so longer than any real id or
    // file name the server gives.
    static constexpr qsizetype kMaxNameBytes = 255;

    // A single path component: not empty, not "." or "..", no "/", "\", NUL or other control
    // character (a newline in a folder name breaks every log line and listing that shows it), and
    // at most kMaxNameBytes long.
    static bool isSafeName(const QString &name);

    // isSafeName, and a refused name is logged: one WARN line under "storage" per distinct
    // (what, name), however often a pass over the catalogue meets it.
    static bool checkName(const QString &name, const QString &what);

    // The name as a log line may show it: control characters written as \n, \t or \xNN.
    static QString printable(const QString &name);

    // "<parent>/<name>" when the name is safe (checked with checkName, so a refusal is logged) and the joined path stays below parent (a symlink
    // named like the file that leads elsewhere is refused too); nullopt otherwise.
    static std::optional<QString> join(const QString &parent, const QString &name);

    // True when path lies strictly below root once "..", "." and symlinks of the parts that
    // exist are resolved. The root itself is not "inside". Relative paths are taken from the
    // current folder. A symlink on the way whose target is missing counts as outside.
    static bool isInside(const QString &root, const QString &path);

    // Whether root's real location (symlinks resolved) lies strictly below parent's. Resolving
    // walks every component on disk, so the answer is remembered per (parent, root) pair: a
    // folder the app makes for itself keeps its place, and names joined below it afterwards are
    // checked by text alone (isSafeName), one cheap check per file.
    static bool isConfinedRoot(const QString &parent, const QString &root);

    // True when path, cleaned of "." and "..", lies strictly below root by its text alone.
    static bool isLexicallyInside(const QString &root, const QString &path);

    // path with every existing part resolved (symlinks, "." and ".."), the missing rest appended
    // as written; nullopt for an empty path or a dangling symlink on the way.
    static std::optional<QString> resolve(const QString &path);
};
