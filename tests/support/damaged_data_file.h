#pragma once

#include "commons/json_util.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The ways a broken disk or another program leaves a data file, as the readers of the screens
// must take them. Each case replaces the file at a path; the good content is the text it held.
namespace DamagedDataFile {

enum class Kind {
    empty,
    cutInHalf,
    nestedTooDeep,
    notUtf8,
    anObject,
    aListOfNumbers,
    danglingLink,
    linkToFolder,
    // Damage only a catalogue file's readers see: the list of records is there, its records are not
    // what the screens read.
    textsAreObjects, // every text of every record, at any depth, an object
    idsArePaths,     // every id and store id, at any depth, "../../x"
};

struct Case
{
    const char *what;
    Kind kind;
};

QList<Case> cases();
// The damage of a file of catalogue records (good holds a JSON list of records): cases() and the
// records that are not what the screens read.
QList<Case> catalogueCases();

// A catalogue value (a file's list or a server's reply) with every text below the top level
// replaced by an object, and with every id and store id at any depth replaced by "../../x".
Json textsAsObjects(Json value);
Json idsAsPaths(Json value);

// Replaces whatever lies at path (a file or a link) by the damaged form of good.
void apply(const Case &c, const QString &path, const QByteArray &good);

} // namespace DamagedDataFile
