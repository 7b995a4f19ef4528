#pragma once

#include <QString>
#include <exception>
#include <optional>

// What a recorder start or stop failed on; its name goes to the talk log.
enum class TalkRecorderFailureKind { permission, noInput, recordFailed, unknown };

// record: a recording started; stop: a recording ended, was cancelled, ended by itself, or a
// stop was asked while none ran.
enum class TalkRecorderState { record, stop };

// A recorder failure for the user: message is the Chinese sentence to show.
class TalkRecorderException final : public std::exception
{
public:
    struct ChannelError
    {
        QString code;
        QString message;
    };

    static const QString permissionMessage;
    static const QString noInputMessage;
    static const QString startFailureMessage;
    static const QString saveFailureMessage;

    TalkRecorderException(QString message, TalkRecorderFailureKind kind, std::optional<ChannelError> error = {});

    const QString &message() const { return _message; }
    TalkRecorderFailureKind kind() const { return _kind; }
    // The host's error reply it was made from; none when the failure arose on this side.
    const std::optional<ChannelError> &error() const { return _error; }
    const char *what() const noexcept override { return _utf8.constData(); }

    // True only for exactly the permission message: the talk button then offers the settings.
    static bool isPermissionMessage(const QString &text);
    // "permission", "noInput", "recordFailed", "unknown".
    static QString kindName(TalkRecorderFailureKind kind);

private:
    QString _message;
    TalkRecorderFailureKind _kind;
    std::optional<ChannelError> _error;
    QByteArray _utf8;
};
