#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The file-system side of the photo clean-up: what lies in "<shop>/imagedatas" and the deletions.
// Every call blocks and is meant for a worker thread. Links are never followed: a link directly
// in the media root is not taken for a folder, and deleting a link removes only the link.
class OrphanMediaFolders final
{
public:
    struct Folder
    {
        QString name;
        QString path;
        QStringList files; // names of the entries directly inside that are not folders
    };
    struct Listing
    {
        QList<Folder> folders; // the real folders directly in the media root, by name
        std::optional<QString> error;
    };

    OrphanMediaFolders() = delete;

    // Empty when the media root is missing or is not a real folder.
    static Listing list(const QString &mediaRoot);
    // The names of the entries directly inside a folder that are not folders.
    static std::optional<QStringList> filesIn(const QString &folderPath, QString *error);
    // Deletes each file that still exists, in order, and stops at the first that cannot be
    // deleted; the error names it. A path outside the media root is refused.
    static std::optional<QString> deleteFiles(const QString &mediaRoot, const QStringList &paths);
    // Removes the empty folder (not a link) directly in the media root; fails when it still holds
    // anything.
    static std::optional<QString> removeFolder(const QString &mediaRoot, const QString &path);
};
