#pragma once

#include "commons/json_util.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a server request gives its caller: either the server's reply (status, body and, when the
// body is a JSON object, that object) or the neutral result "failed". Never throws.
class PostResult final
{
public:
    PostResult() = default; // "failed"
    static PostResult failed() { return PostResult(); }
    static PostResult reply(int status, QByteArray body, std::optional<Json> object)
    {
        PostResult r;
        r._failed = false;
        r._status = status;
        r._body = std::move(body);
        r._object = std::move(object);
        return r;
    }

    bool isFailed() const { return _failed; }
    explicit operator bool() const { return !_failed; }

    // The reply's body as text; "failed" for the failed result, as callers compare it.
    QString text() const { return _failed ? QStringLiteral("failed") : QString::fromUtf8(_body); }
    const QByteArray &body() const { return _body; }
    int statusCode() const { return _status; }

    // The decoded reply object; absent when failed or when the body is no JSON object.
    const std::optional<Json> &json() const { return _object; }
    // The reply's `code` as text ("" when there is none or the request failed).
    QString code() const { return _object ? jsonString(*_object, "code") : QString(); }
    bool isSuccess() const { return !_failed && code() == QLatin1String("1"); }

private:
    bool _failed = true;
    int _status = 0;
    QByteArray _body;
    std::optional<Json> _object;
};
