#pragma once

#include "commons/json_util.h"

#include <QString>

// Texts from the server or a file that a dialog or toast shows are cut to what one can hold:
// laying out megabytes of text in a label keeps the window from answering for many seconds.
inline constexpr qsizetype kShownTextMaxChars = 500;

// The text itself when it has at most maxChars characters; otherwise its first maxChars
// characters (a surrogate pair is never split) followed by "…". *cut, when given, tells which:
// the length of the result cannot, since a pair kept out leaves it at maxChars.
QString shownText(const QString &text, qsizetype maxChars = kShownTextMaxChars, bool *cut = nullptr);

// A JSON value as shown text (jsonText's form), cut the same way; of a long text only what can be
// shown is converted, so a field of megabytes costs no more than a short one.
QString shownJsonText(const Json &value, qsizetype maxChars = kShownTextMaxChars, bool *cut = nullptr);

// A record's field as shown text, cut the same way (jsonString's form: "" for a record that is
// not an object, a missing key or null).
QString shownJsonString(const Json &record, const char *key);
