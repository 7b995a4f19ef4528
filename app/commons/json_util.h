#pragma once

#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>

// Data files and server replies keep their keys in the order they were written and keep
// integers apart from reals; Qt's JSON classes do neither, so every JSON value goes through this.
using Json = nlohmann::ordered_json;

// Parses UTF-8 JSON text; nullopt on a syntax error (never throws).
std::optional<Json> parseJson(const QString &text);
std::optional<Json> parseJson(const QByteArray &utf8);

// Serialises compactly as UTF-8 text; invalid UTF-8 inside strings is replaced, never thrown on.
QString dumpJson(const Json &value, int indent = -1);

// The text of a JSON value as the server's text comparisons see it: a string as is, a number or
// boolean in its JSON spelling, null as "".
QString jsonText(const Json &value);

QString jsonString(const Json &object, const char *key, const QString &fallback = {});

// A field that a payload must give as text: a string as is, a number in its JSON spelling;
// nullopt when the object lacks the key or holds anything else there (null included).
std::optional<QString> jsonTextField(const Json &object, const char *key);

inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromStdString(s); }

