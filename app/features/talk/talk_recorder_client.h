#pragma once

#include "features/talk/talk_recorder_exception.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ChannelRegistry;

// The library's client of the host recorder on "kestrova/talk_audio_recorder": a permission check
// before starting, time limits on stop and cancel, host errors turned into Chinese messages, a
// local recording flag and a signal for each recorder state. Start failures throw
// TalkRecorderException; stop failures too, after the flag is cleared. Cancel never fails.
class TalkRecorderClient final : public QObject
{
    Q_OBJECT
public:
    static const QString channelName;
    static constexpr int kDefaultLimitMs = 8000;

    explicit TalkRecorderClient(ChannelRegistry *registry = nullptr, int limitMs = kDefaultLimitMs,
                                         QObject *parent = nullptr);
    ~TalkRecorderClient() override;

    QCoro::Task<bool> hasPermission();
    QCoro::Task<bool> requestPermission();
    QCoro::Task<> start(QString path);
    // The recording's path; the kept path when none ran, when the host did not answer in time or
    // answered none.
    QCoro::Task<std::optional<QString>> stop();
    // Ends the recording and forgets its path. The file is kept unless keepFile is false, which
    // only the abort of a failed start asks for.
    QCoro::Task<> cancel(bool keepFile);
    QCoro::Task<bool> isRecording() const;
    bool recordingNow() const { return _recording; }
    std::optional<QString> keptPath() const { return _path; }
    // Keeps the file: a running recording is ended, not deleted.
    QCoro::Task<> dispose();

    static QCoro::Task<bool> openMicrophoneSettings(ChannelRegistry *registry = nullptr);

Q_SIGNALS:
    void stateChanged(TalkRecorderState state);

private:
    void onHostNotice(const QString &method, const QVariantMap &args);
    void emitState(TalkRecorderState state);

    ChannelRegistry *_registry;
    int _limitMs;
    std::optional<QString> _path;
    bool _recording = false;
    bool _disposed = false;
};

// The one recorder the talk controller owns.
std::unique_ptr<TalkRecorderClient> createTalkRecorder();
