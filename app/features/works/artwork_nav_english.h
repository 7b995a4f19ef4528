#pragma once

#include "commons/json_util.h"

#include <QString>

// The English subtitle under a works screen's Chinese title.

// The first non-blank of "englishname", "englishName", "name_e", "nameE" of a level-1 record,
// trimmed; "" for anything that is not a map.
QString menuRecordEnglish(const Json &record);

// A matching shop type's English name (matched by type id against its sort or id, or by the
// Chinese name), else the record's English name, else the works home menu's, else "".
QString resolveArtworkNavEnglish(const QString &name, const QString &homeWorksMenuEnglish,
                                 const QString &recordEnglish, const QString &typeId);
