/*
 * Holds the fixed user messages for recorder failures and turns failure kinds into their log
 * names.
 */
#include "features/talk/talk_recorder_exception.h"

const QString TalkRecorderException::permissionMessage =
    QStringLiteral("无法访问麦克风，请前往系统设置，为本应用开启麦克风权限后重试。");
const QString TalkRecorderException::noInputMessage =
    QStringLiteral("未检测到麦克风输入设备。请连接麦克风，或在系统「声音」设置中启用录音设备后重试。");
const QString TalkRecorderException::startFailureMessage =
    QStringLiteral("无法开始录音。请检查麦克风输入设备是否正常，并关闭占用麦克风的其他应用后重试。");
const QString TalkRecorderException::saveFailureMessage = QStringLiteral("保存录音失败，请重试。");

// _utf8 is declared after _message, so it is built from the already-set message. what() returns
// its data, which stays valid as long as the exception lives.
TalkRecorderException::TalkRecorderException(QString message, TalkRecorderFailureKind kind,
                                             std::optional<ChannelError> error)
    : _message(std::move(message))
    , _kind(kind)
    , _error(std::move(error))
    , _utf8(_message.toUtf8())
{
}

// The match is exact: any other text, even a similar one, gives false.
bool TalkRecorderException::isPermissionMessage(const QString &text) { return text == permissionMessage; }

QString TalkRecorderException::kindName(TalkRecorderFailureKind kind)
{
    switch (kind) {
    case TalkRecorderFailureKind::permission:
        return QStringLiteral("permission");
    case TalkRecorderFailureKind::noInput:
        return QStringLiteral("noInput");
    case TalkRecorderFailureKind::recordFailed:
        return QStringLiteral("recordFailed");
    // unknown breaks to the final return, which also covers values outside the four cases.
    case TalkRecorderFailureKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}
