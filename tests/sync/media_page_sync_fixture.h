#pragma once

#include "sync/sync_test_fixture.h"

#include <QStringList>
#include <functional>

// The price-list and film kinds against the stand-in: run a chain to its end, and look at the
// shop folder the way a user would (which files are there), not field by field.
class MediaPageSyncFixture : public SyncFixture
{
protected:
    // Emits the kind's event and waits until its chain (and any chain it flushes) has ended.
    void runChain(const QString &event, const Json &payload, const std::function<bool()> &busy);

    // The files below "imagedatas" in the folders whose names start with folderPrefix, as
    // "<folder>/<file>", sorted.
    QStringList mediaFiles(const QString &folderPrefix) const;
    // The stored name of a served media path: "<last folder>_<file name>".
    static QString storedName(const QString &mediaPath);
    // The stage's logged start and end lines, in order, each from its stage name on, with the
    // elapsed time left out.
    static QStringList stageLines(const QString &stage);
    // Media requests that reached the stand-in for paths below prefix.
    int mediaRequestsUnder(const QString &prefix) const;
};
