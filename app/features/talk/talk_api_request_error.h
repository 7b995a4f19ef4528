#pragma once

#include <QString>
#include <stdexcept>

// A request of the audio action that brought no usable reply (transport failure, time-out, a
// status the client rejects, a body that is no JSON). Its text is free of secrets.
class TalkApiRequestError final : public std::runtime_error
{
public:
    explicit TalkApiRequestError(const QString &text) : std::runtime_error(text.toStdString()), _text(text) {}
    const QString &text() const { return _text; }

private:
    QString _text;
};
