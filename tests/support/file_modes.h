#pragma once

#include <QString>
#include <QStringList>

namespace FileModes {

// Every file and folder at or below root that some other local user could read or enter, as
// "<relative path> <octal mode>" (the root itself as "."); empty when all are owner-only.
QStringList openToOthers(const QString &root);

} // namespace FileModes
