#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The ways a broken disk or another program leaves a data file, as the readers of the screens
// must take them. Each case replaces the file at a path; the good content is the text it held.
namespace DamagedDataFile {

enum class Kind { empty, cutInHalf, nestedTooDeep, notUtf8, anObject, aListOfNumbers, danglingLink, linkToFolder };

struct Case
{
    const char *what;
    Kind kind;
};

QList<Case> cases();

// Replaces whatever lies at path (a file or a link) by the damaged form of good.
void apply(const Case &c, const QString &path, const QByteArray &good);

} // namespace DamagedDataFile
