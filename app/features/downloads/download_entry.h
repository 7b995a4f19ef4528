#pragma once

#include "commons/json_util.h"

#include <QList>
#include <QString>

// One media file that the catalogue data files name, as the download center lists it.
struct DownloadEntry
{
    QString key; // "<dir>|<name>": unique within a category, and across categories once counted
    QString dir; // the folder inside "imagedatas"
    QString name;
    QString source; // the Chinese source label
    QString url; // home images only: the stored name or "failed" of "-5_1images.dat"
    QString path;
    bool done = false; // the file existed when the entry was built or last refreshed
    QString workTitle;
    QString category; // the row it was counted in; only entries of a counting pass have one
    bool hasCategory = false;

    // The entry as a text-keyed map, keys in their fixed order ("category" only when counted).
    Json toJson() const;
};

// Moved bitwise when a list grows: a pass appends thousands.
Q_DECLARE_TYPEINFO(DownloadEntry, Q_RELOCATABLE_TYPE);

using DownloadEntryList = QList<DownloadEntry>;
