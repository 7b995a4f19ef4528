#pragma once

#include "commons/json_util.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <qcoro/qcorotask.h>

// The media kinds whose folders the photo clean-up judges, in the order it cleans them.
enum class OrphanKind { aboutUs, xinpin, taocan, film, works };
inline constexpr int kOrphanKindCount = 5;

// What the current catalogue still names, by the sync's naming rule, so that the photo clean-up
// can tell stored media that nothing uses any more. Online the names are tied to their folder
// ("<folder>|<file>" keys); offline, from the local data files, they are plain file names of a
// kind. Names from replies and data files only ever form these keys, never paths.
class OrphanKeepNames final
{
public:
    OrphanKeepNames() = delete;

    // Keys of one kind and the folders to keep.
    struct Online
    {
        QSet<QString> keys;
        QSet<QString> folders;
    };
    using CatalogueOnline = std::array<Online, 4>; // aboutUs, xinpin, taocan, film

    // The file names one kind spares; none when one of the kind's data files (named in
    // unreadable) is missing or holds no list in either copy, so that nothing of the kind is judged.
    struct KindResult
    {
        std::optional<QSet<QString>> names;
        QStringList unreadable;
    };
    // Per kind; homeImages covers the folder "-5_1".
    struct Offline
    {
        KindResult homeImages;
        std::array<KindResult, kOrphanKindCount> kinds;
    };

    static QString key(const QString &folder, const QString &file);

    // The media names of basic.index_covers_weps of an index/index reply; nullopt and *error when
    // the reply is not in that form.
    static std::optional<QSet<QString>> homeImageNames(const Json &reply, QString *error);
    // The four content kinds of an index/cate reply.
    static std::optional<CatalogueOnline> catalogueKinds(const Json &reply, QString *error);
    // The works of every allworks page; folders are the work ids.
    static std::optional<Online> works(const Json &works, QString *error);

    // From the data files of the shop folder, each read with its backup.
    static QCoro::Task<Offline> fromDataFiles(QString shopDir);
    // The work ids of "-6images.dat" (empty when it cannot be read).
    static QCoro::Task<QSet<QString>> localWorkIds(QString shopDir);

    // A data file of the shop folder as read for the clean-up: its list, from the file or its
    // backup; no value when neither copy exists or neither holds a list.
    struct DataFile
    {
        QString name;
        bool exists = false;
        std::optional<Json> value;
    };
    static QCoro::Task<DataFile> readDataFile(QString shopDir, QString name);
};
