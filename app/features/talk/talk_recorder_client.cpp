/*
 * Talks to the host recorder over a method channel. start checks microphone permission, requests
 * it if needed, then asks the host to record to a path; stop and cancel use time-limited calls.
 * Each step keeps a local recording flag and the kept path up to date, and emits stateChanged
 * until the client is disposed. Host notices arrive through a listener set in the constructor, and
 * coded error replies become TalkRecorderException.
 */
#include "features/talk/talk_recorder_client.h"

#include "commons/platform/method_channel.h"
#include "commons/storage/app_logger.h"

#include <QPointer>

const QString TalkRecorderClient::channelName = QStringLiteral("kestrova/talk_audio_recorder");

namespace {

const QString kTag = QStringLiteral("talk");

// Keeps the host's code and error text in the exception.
TalkRecorderException::ChannelError channelError(const ChannelResult &result)
{
    return {result.code, result.error};
}

// A host that is missing or broke the call: not a recorder answer, so it propagates as it is.
[[noreturn]] void throwChannelFailure(const ChannelResult &result)
{
    throw std::runtime_error(result.error.toStdString());
}

// The throws live outside the coroutines: GCC 12 fails on some thrown temporaries inside them.
[[noreturn]] void throwClientGone() { throw std::runtime_error("recorder client gone"); }

[[noreturn]] void throwPermissionRefused()
{
    throw TalkRecorderException(TalkRecorderException::permissionMessage, TalkRecorderFailureKind::permission);
}

// The host's start error by its code.
[[noreturn]] void throwStartFailure(const ChannelResult &result)
{
    // The codes "permission" and "no_input" get their own messages; any other code is a general
    // start failure.
    if (result.code == QLatin1String("permission"))
        throw TalkRecorderException(TalkRecorderException::permissionMessage, TalkRecorderFailureKind::permission,
                                    channelError(result));
    if (result.code == QLatin1String("no_input"))
        throw TalkRecorderException(TalkRecorderException::noInputMessage, TalkRecorderFailureKind::noInput,
                                    channelError(result));
    throw TalkRecorderException(TalkRecorderException::startFailureMessage, TalkRecorderFailureKind::recordFailed,
                                channelError(result));
}

[[noreturn]] void throwSaveFailure(const ChannelResult &result)
{
    throw TalkRecorderException(TalkRecorderException::saveFailureMessage, TalkRecorderFailureKind::unknown,
                                channelError(result));
}

bool isErrorReply(const ChannelResult &result)
{
    // An error with a code is a recorder answer. An error without a code, or any other non-ok
    // status, goes to throwChannelFailure instead.
    return result.status == ChannelStatus::error && !result.code.isEmpty();
}

} // namespace

TalkRecorderClient::TalkRecorderClient(ChannelRegistry *registry, int limitMs, QObject *parent)
    : QObject(parent)
    , _registry(registry)
    , _limitMs(limitMs)
{
    QPointer<TalkRecorderClient> self(this);
    // The listener holds a QPointer, so notices that arrive after the client is destroyed are
    // dropped.
    MethodChannel(channelName, _registry).setNoticeListener([self](const QString &method, const QVariantMap &args) {
        if (self)
            self->onHostNotice(method, args);
    });
}

TalkRecorderClient::~TalkRecorderClient() = default;

QCoro::Task<bool> TalkRecorderClient::hasPermission()
{
    const ChannelResult result = co_await MethodChannel(channelName, _registry).invokeMethod(QStringLiteral("hasPermission"));
    // Any failed call counts as false.
    co_return result.isOk() && result.value.toBool();
}

QCoro::Task<bool> TalkRecorderClient::requestPermission()
{
    const ChannelResult result =
        co_await MethodChannel(channelName, _registry).invokeMethod(QStringLiteral("requestPermission"));
    co_return result.isOk() && result.value.toBool();
}

QCoro::Task<> TalkRecorderClient::start(QString path)
{
    QPointer<TalkRecorderClient> self(this);
    QCoro::Task<bool> asking = hasPermission();
    bool allowed = co_await std::move(asking);
    // The request is made only while the client still exists. A refusal throws before the start
    // call is sent.
    if (!allowed && self) {
        QCoro::Task<bool> requesting = requestPermission();
        allowed = co_await std::move(requesting);
    }
    if (!allowed)
        throwPermissionRefused();
    // If permission was given but the client was destroyed during the asks, nothing is started.
    if (!self)
        throwClientGone();
    QVariantMap args;
    args.insert(QStringLiteral("path"), path);
    QCoro::Task<ChannelResult> starting = MethodChannel(channelName, _registry).invokeMethod(QStringLiteral("start"), args);
    const ChannelResult result = co_await std::move(starting);
    // Error replies are checked before isOk, so a coded error gets its user message rather than
    // the raw channel error.
    if (isErrorReply(result))
        throwStartFailure(result);
    if (!result.isOk())
        throwChannelFailure(result);
    // If the client was destroyed while the host started, no local state is set.
    if (!self)
        co_return;
    _path = path;
    _recording = true;
    emitState(TalkRecorderState::record);
}

QCoro::Task<std::optional<QString>> TalkRecorderClient::stop()
{
    // With no recording running, stop still emits the stop state and returns whatever path was
    // kept.
    if (!_recording) {
        emitState(TalkRecorderState::stop);
        co_return _path;
    }
    QPointer<TalkRecorderClient> self(this);
    // The path is copied before the await for the same reason as the limit.
    const std::optional<QString> kept = _path;
    // Copied: the client may be gone when the answer comes.
    const int limitMs = _limitMs;
    const std::optional<ChannelResult> result =
        co_await MethodChannel(channelName, _registry).invokeMethodWithin(QStringLiteral("stop"), {}, limitMs);
    // The flag is cleared and stop is emitted before any error is thrown, so a failed save still
    // leaves the client stopped.
    if (self) {
        _recording = false;
        emitState(TalkRecorderState::stop);
    }
    // If the host does not answer within the limit, the kept path is returned instead of an error.
    if (!result) {
        AppLogger::warn(kTag, QStringLiteral("recorder_stop_timeout limit_ms=") + QString::number(limitMs));
        co_return kept;
    }
    if (isErrorReply(*result))
        throwSaveFailure(*result);
    if (!result->isOk())
        throwChannelFailure(*result);
    const QString path = result->value.toString();
    // An empty path from the host also falls back to the kept one.
    co_return path.isEmpty() ? kept : std::optional<QString>(path);
}

QCoro::Task<> TalkRecorderClient::cancel(bool keepFile)
{
    QPointer<TalkRecorderClient> self(this);
    QVariantMap args;
    args.insert(QStringLiteral("keepFile"), keepFile);
    // Copied: the client may be gone when the answer comes.
    const int limitMs = _limitMs;
    QCoro::Task<std::optional<ChannelResult>> cancelling =
        MethodChannel(channelName, _registry).invokeMethodWithin(QStringLiteral("cancel"), args, limitMs);
    const std::optional<ChannelResult> result = co_await std::move(cancelling);
    // A timeout is only logged; the client resets its flag and path either way.
    if (!result)
        AppLogger::warn(kTag, QStringLiteral("recorder_cancel_timeout limit_ms=") + QString::number(limitMs));
    if (!self)
        co_return;
    _recording = false;
    _path.reset();
    emitState(TalkRecorderState::stop);
}

QCoro::Task<bool> TalkRecorderClient::isRecording() const { co_return _recording; }

QCoro::Task<> TalkRecorderClient::dispose()
{
    QPointer<TalkRecorderClient> self(this);
    // Only a running recording is cancelled, and always with keepFile true.
    if (_recording) {
        QCoro::Task<> ending = cancel(true);
        co_await std::move(ending);
    }
    // Once disposed, emitState no longer emits.
    if (self)
        _disposed = true;
}

QCoro::Task<bool> TalkRecorderClient::openMicrophoneSettings(ChannelRegistry *registry)
{
    const ChannelResult result =
        co_await MethodChannel(channelName, registry).invokeMethod(QStringLiteral("openMicrophoneSettings"));
    co_return result.isOk() && result.value.toBool();
}

void TalkRecorderClient::onHostNotice(const QString &method, const QVariantMap &args)
{
    // Only a "recordingEnded" notice during a recording counts. Other methods, and repeats after
    // the flag is cleared, are ignored.
    if (method != QLatin1String("recordingEnded") || !_recording)
        return;
    // The file stays where it is and keeps its path: a later stop or upload still finds it.
    AppLogger::warn(kTag, QStringLiteral("recorder_ended_by_itself path=") + args.value(QStringLiteral("path")).toString());
    _recording = false;
    emitState(TalkRecorderState::stop);
}

void TalkRecorderClient::emitState(TalkRecorderState state)
{
    if (!_disposed)
        Q_EMIT stateChanged(state);
}

std::unique_ptr<TalkRecorderClient> createTalkRecorder()
{
    // Built with the default null registry and the 8000 ms limit.
    return std::make_unique<TalkRecorderClient>();
}
