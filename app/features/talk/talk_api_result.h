#pragma once

#include <QString>
#include <optional>
#include <utility>

// What a call of the talk server client gives: success with its payload, or failure with a
// message ready to show. Server and network failures never throw.
template<typename T>
class TalkApiResult final
{
public:
    TalkApiResult() = default; // a failure without a message, for awaiting frameworks
    static TalkApiResult success(T data) { return TalkApiResult(true, std::move(data), {}); }
    static TalkApiResult failure(QString message) { return TalkApiResult(false, std::nullopt, std::move(message)); }

    bool ok() const { return _ok; }
    const std::optional<T> &data() const { return _data; }
    const QString &message() const { return _message; }

private:
    TalkApiResult(bool ok, std::optional<T> data, QString message)
        : _ok(ok), _data(std::move(data)), _message(std::move(message)) {}

    bool _ok = false;
    std::optional<T> _data;
    QString _message;
};

template<>
class TalkApiResult<void> final
{
public:
    TalkApiResult() = default;
    static TalkApiResult success() { return TalkApiResult(true, {}); }
    static TalkApiResult failure(QString message) { return TalkApiResult(false, std::move(message)); }

    bool ok() const { return _ok; }
    const QString &message() const { return _message; }

private:
    TalkApiResult(bool ok, QString message) : _ok(ok), _message(std::move(message)) {}

    bool _ok = false;
    QString _message;
};
