#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

// The usable files (MediaNaming's rule) of one shop's media folders, read in one pass when a
// catalogue chain begins and kept up to date with the files the chain downloads. A chain over
// thousands of works asks whether each of their files is there; asking the index instead of the
// disk keeps those checks off the UI thread. Lives on the UI thread once made.
class MediaIndex final
{
public:
    explicit MediaIndex(QString shopDir);

    // One pass over "<shopDir>/imagedatas", off the calling thread.
    static QCoro::Task<std::shared_ptr<MediaIndex>> scan(QString shopDir);

    const QString &shopDir() const { return _shopDir; }
    // Whether "imagedatas/<folder>/<name>" was usable at the scan or has been downloaded since.
    bool has(const QString &folder, const QString &name) const;
    void add(const QString &folder, const QString &name);

private:
    QString _shopDir;
    QHash<QString, QSet<QString>> _files; // folder name -> usable file names
};
