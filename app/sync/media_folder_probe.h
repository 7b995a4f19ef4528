#pragma once

#include <QString>

// Whether files under one shop's media folder are usable by the sync's rule (MediaNaming's
// isUsableFile), asked relative to the folder opened once: a counting pass asks thousands of
// times, and each absolute path would make a text conversion and a walk of every folder above
// from the root. Only names the media path rule accepted are asked, so each is one folder and one
// file below the media folder. When the folder cannot be opened, each file is asked by its path.
// Safe to ask from several threads at once.
class MediaFolderProbe final
{
public:
    explicit MediaFolderProbe(const QString &shopDir);
    ~MediaFolderProbe();
    MediaFolderProbe(const MediaFolderProbe &) = delete;
    MediaFolderProbe &operator=(const MediaFolderProbe &) = delete;

    // dir and name are the file's folder and name below the media folder; path is its full path,
    // asked instead when the folder could not be opened.
    bool usable(const QString &dir, const QString &name, const QString &path) const;

private:
    int _fd;
};
