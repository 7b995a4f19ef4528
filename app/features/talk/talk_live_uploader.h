#pragma once

#include "features/talk/talk_api_result_seal.h"
#include "features/talk/talk_session.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class TalkSessionApi;

// The talk's server work while it records: 0.8 s after the start and then every 3 s it reports
// the elapsed duration of a talk the server knows, and hands the record with that duration to the
// caller. Also sends the unacknowledged rest of a raw recording as a live chunk (pump) and closes
// the live chunks on the server (seal). It never holds the record: each step asks the getter.
class TalkLiveUploader final : public QObject
{
    Q_OBJECT
public:
    // The current record, or none.
    using Getter = std::function<std::optional<TalkSession>()>;
    // Receives every changed record.
    using Updater = std::function<void(const TalkSession &)>;

    explicit TalkLiveUploader(std::shared_ptr<TalkSessionApi> api, QObject *parent = nullptr);

    // Restarts cleanly: the first report after 800 ms, then every 3 s from now on.
    void startWithGetter(Getter getter, Updater updater);
    // No report starts after this; one in flight completes.
    void stop();
    bool isStopped() const { return _stopped; }

    // Sends the part of the audio file the server has not acknowledged as one live chunk; the
    // latest record. Never throws.
    QCoro::Task<std::optional<TalkSession>> pump(bool finalize, Updater updater, Getter getter);
    // Closes the live chunks; a request error reaches the caller.
    QCoro::Task<TalkApiResultSeal> seal(TalkSession record, qint64 fileLength);

    // The length of 16-bit PCM behind a 44-byte header.
    static qint64 estimateDurationMs(const TalkSession &record, qint64 fileLength);

    static constexpr int kFirstReportMs = 800;
    static constexpr int kReportIntervalMs = 3000;

private:
    QCoro::Task<> progressTick();

    std::shared_ptr<TalkSessionApi> _api;
    Getter _getter;
    Updater _updater;
    QTimer _first;
    QTimer _periodic;
    bool _stopped = true;
    bool _progressInFlight = false;
    bool _pumpInFlight = false;
};
