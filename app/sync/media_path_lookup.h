#pragma once

#include <QHash>
#include <QString>
#include <optional>

// MediaNaming::mediaPath and mediaExists for a pass over thousands of files. mediaPath resolves
// every part of both paths on each call; here the media root is resolved once, each folder once,
// and a name then costs a single lstat, which also tells whether the file is there. Only a
// symlink takes the full check. Gives the same answers as mediaPath and mediaExists.
// Plain values only: one lookup per pass, usable on a worker thread.
class MediaPathLookup final
{
public:
    explicit MediaPathLookup(const QString &shopDir);

    struct Found
    {
        QString path; // as MediaNaming::mediaPath spells it
        bool exists = false;
    };
    // nullopt when mediaPath refuses the folder or the name.
    std::optional<Found> find(const QString &folder, const QString &name);

private:
    // "<root>/<name>" once the folder has passed; null when refused.
    const QString *folder(const QString &name);

    QString _root;
    std::optional<QString> _realRoot;
    QHash<QString, std::optional<QString>> _folders;
};
