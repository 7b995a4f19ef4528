#pragma once

#include "commons/json_util.h"

#include <QList>
#include <QString>
#include <optional>

class PostResult;

// What one list or customer request came to, judged the same way for every caller:
//   notSent       the request needed a customer's phone and there was none; nothing was shown;
//   failed        transport error, HTTP status other than 200 or a body that is no JSON object
//                 (the client has logged it and, unless turned off, shown its toast);
//   sessionEnded  `code` "2001": the client is already signing out;
//   refused       any other `code` (the client has shown `msg` unless its toast is off);
//   ok            `code` "1" as text; only then are the other fields worth reading.
// The readers never throw: a field of the wrong type reads as absent.
class QingdanResult final
{
public:
    enum class Outcome { notSent, failed, sessionEnded, refused, ok };

    QingdanResult() = default;
    static QingdanResult notSent() { return QingdanResult(); }
    static QingdanResult judge(const PostResult &result);

    Outcome outcome() const { return _outcome; }
    bool ok() const { return _outcome == Outcome::ok; }
    bool refused() const { return _outcome == Outcome::refused; }
    // The plain name of the outcome, for log lines and tests: "not_sent", "failed", …
    QString outcomeName() const;

    const Json &reply() const { return _reply; }
    // The reply's `msg` as text ("" when absent).
    QString msg() const;
    // What a caller shows for a refusal: `msg`, or "请求失败" when there is none.
    QString refusalText() const;

    // The object entries of an array field, in order; entries that are no objects are skipped.
    // nullopt when the field is missing or is no array, so a caller can keep what it shows.
    std::optional<QList<Json>> entries(const char *key) const;
    // An object field; nullopt when missing or of another type.
    std::optional<Json> object(const char *key) const;
    // A text or number field as text; "" otherwise.
    QString text(const char *key) const;
    // A whole number, or text holding one; 0 otherwise.
    qint64 integer(const char *key) const;

    // The same readers for one entry of a reply.
    static QString textOf(const Json &entry, const char *key);
    static qint64 integerOf(const Json &entry, const char *key);

private:
    Outcome _outcome = Outcome::notSent;
    Json _reply = Json::object();
};
