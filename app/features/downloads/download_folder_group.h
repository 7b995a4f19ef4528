#pragma once

#include "features/downloads/download_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

// The files of one item (a work, a package, a film, a brand-introduction or new-product entry,
// the home images) that share one folder, as one row of the download center's folder table.
class DownloadFolderGroup final
{
public:
    DownloadFolderGroup(QString key, QString title, qint64 bytes, int doneCount, int totalCount)
        : _key(std::move(key)), _title(std::move(title)), _bytes(bytes), _doneCount(doneCount), _totalCount(totalCount)
    {
    }

    const QString &key() const { return _key; }
    const QString &title() const { return _title; }
    qint64 bytes() const { return _bytes; }
    int doneCount() const { return _doneCount; }
    int totalCount() const { return _totalCount; }

    bool complete() const { return _totalCount >= 1 && _doneCount >= _totalCount; }
    QString statusText() const;
    // "12.35M", or "--" when nothing was measured.
    QString sizeText() const;
    QString displayTitle() const;

    // Groups in order of first sight, keyed by the item id that ends the folder's name. Reads the
    // size of every done file, so callers keep it off the UI thread.
    static QList<DownloadFolderGroup> fromEntries(const DownloadEntryList &entries);
    // The groups of the given works first, in the works' order, then the rest as they came.
    static QList<DownloadFolderGroup> sortedByWorkIds(const QList<DownloadFolderGroup> &groups,
                                                      const QStringList &workIds);
    // "-1_12" -> "12", "-5_1" -> "1", "-3_" and "845" stay whole.
    static QString keyOfDir(const QString &dir);

private:
    QString _key;
    QString _title;
    qint64 _bytes = 0;
    int _doneCount = 0;
    int _totalCount = 0;
};
