#pragma once

#include "commons/net/dio_client.h"
#include "sync/orphan_keep_names.h"
#include "sync/orphan_media_folders.h"

#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class HomeCatalogueRequests;
class PostResult;

// Deletes the stored photos and videos in "<shop>/imagedatas" that the shop's current catalogue
// no longer names. Online the server's answer decides, request by request (a kind whose request
// was not answered keeps everything); when the server cannot be reached at all the local data
// files decide, and only files are deleted. Files still being written (a running download's
// ".part", a running sRGB conversion's temporary copy) always stay. One run at a time in the
// whole application. Logs only failures.
class OrphanPhotoCleaner final
{
public:
    // Which menus the home screen shows: a folder of a hidden kind counts as a works folder.
    struct Flags
    {
        bool aboutUsShown = true;
        bool xinpinShown = true;
        bool taocanShown = true;
        bool filmShown = true;
    };

    OrphanPhotoCleaner(DioClient client, bool aboutUsShown, bool xinpinShown, bool taocanShown, bool filmShown);

    // Runs once and completes when the run has ended, never with an error. While another run is
    // in progress it starts nothing and completes when that run ends. The cleaner may be dropped
    // once this is called.
    QCoro::Task<> start();
    static bool isRunning();

    // The ids of the films of every store of "-4images.dat" in the shop folder, as texts.
    static QCoro::Task<QSet<QString>> _loadFilmIdsFromLocalDat(QString shopDir);

    // The kind a folder directly in "imagedatas" is judged as; nullopt: never examined. A name
    // that is a film id and also a work id is a works folder.
    static std::optional<OrphanKind> classify(const QString &folderName, const Flags &flags,
                                              const QSet<QString> &filmIds, const QSet<QString> &workIds);

private:
    struct Run;

    QCoro::Task<std::optional<QString>> _run();
    QCoro::Task<std::optional<QString>> _runOnline(Run &run, HomeCatalogueRequests &requests, PostResult home);
    QCoro::Task<std::optional<QString>> _runOffline(Run &run);
    QCoro::Task<std::optional<QString>> _deleteHomeImages(Run &run, const QSet<QString> &names);
    // Deletes the files of the kind's folders that keep() does not spare.
    QCoro::Task<std::optional<QString>> _deleteUnkept(Run &run, OrphanKind kind,
                                                      std::function<bool(const QString &folder, const QString &file)> keep);
    QCoro::Task<std::optional<QString>> _folderPass(Run &run, QSet<QString> keepFolders);
    QCoro::Task<std::optional<QString>> _deletePaths(const Run &run, QStringList paths);
    static bool _isBeingWritten(const QString &folderPath, const QString &fileName);

    DioClient _client;
    Flags _flags;
};
