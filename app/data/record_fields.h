#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>

// Typed reads of one key of a decoded record map. A missing key or null gives an absent value;
// a value of another type sets *error (when no earlier error is set) and also gives absent, so a
// parser can read every key and then reject the record once.
namespace RecordFields {

std::optional<QString> text(const Json &map, const char *key, QString *error);
std::optional<qint64> wholeNumber(const Json &map, const char *key, QString *error);

} // namespace RecordFields
