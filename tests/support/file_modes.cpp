/*
 * Lists what under a folder can be read or entered by group or other users, by walking the whole
 * tree and checking each entry's permission bits.
 */
#include "support/file_modes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace FileModes {

QStringList openToOthers(const QString &root)
{
    QStringList open;
    const QDir base(root);
    const auto check = [&](const QString &path) {
        struct stat st = {};
        // lstat reports a link itself rather than its target; an entry that cannot be stat'ed is
        // skipped.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        if ((st.st_mode & 0077) != 0) {
            const QString relative = base.relativeFilePath(path);
            // A mode of 0755 is shown as "755"; relativeFilePath gives "." for the root itself.
            open << (relative.isEmpty() || relative == QLatin1String(".") ? QStringLiteral(".") : relative) + u' '
                        + QString::number(st.st_mode & 0777, 8);
        }
    };
    check(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return open;
}

} // namespace FileModes
