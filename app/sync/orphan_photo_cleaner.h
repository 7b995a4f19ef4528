#pragma once

#include "commons/net/dio_client.h"
#include "sync/orphan_keep_names.h"
#include "sync/orphan_media_folders.h"

#include <QList>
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
    // What a run left alone because the local data that decides it could not be read.
    enum class Unjudged { homeImages, aboutUs, xinpin, taocan, film, works };

    explicit OrphanPhotoCleaner(DioClient client);

    // Runs once and completes when the run has ended, never with an error, with the kinds an
    // offline run kept whole because their data files could not be read. While another run is in
    // progress it starts nothing and completes with that run's outcome when it ends. The cleaner
    // may be dropped once this is called.
    QCoro::Task<QList<Unjudged>> start();
    static bool isRunning();

    // The kind a folder directly in "imagedatas" is judged as; nullopt: never examined. The menus
    // shown play no part: the sync stores every kind whether its menu is shown or not, so a
    // hidden kind's files judged by another kind's names would come back at the next sync. A
    // name that is a film id and also a work id is a works folder.
    static std::optional<OrphanKind> classify(const QString &folderName, const QSet<QString> &filmIds,
                                              const QSet<QString> &workIds);

private:
    // The ids of the films of every store of "-4images.dat" in the shop folder, as texts.
    static QCoro::Task<QSet<QString>> _loadFilmIdsFromLocalDat(QString shopDir);

    struct Run;

    QCoro::Task<std::optional<QString>> _run(Run &run);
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
};
