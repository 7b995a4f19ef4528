#pragma once

#include "features/talk/talk_session.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The look at the talks left unfinished in the shop's talk store, and the sending of what they
// still owe the server.
//
// At start-up the look answers the talks to finish and upload now, oldest first, and tidies the
// rest: a talk cut off while it recorded with nothing playable is set aside, one whose closing call
// the server accepted is only saved as completed, and the active-talk pointer of a talk that needs
// nothing more is cleared. The records are read on a worker, and a completed talk's record is read
// once per process (again only when it changes), so a long history never holds up the window.
//
// While the program runs, a talk whose upload failed is tried again: after a pause that doubles
// from the first to the longest with every failed try, and at once when the server answers again
// after requests went unanswered. Every try is logged.
class TalkSessionRecovery final : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The look ends with nothing once this is gone.
        QPointer<QObject> owner;
        // Folders passed by: at start-up the talks this process started are no leftovers.
        QSet<QString> skip;
        // The playable length of a talk's recording in ms; nullopt when it could not be measured.
        std::function<QCoro::Task<std::optional<qint64>>(TalkSession record)> recordedMs;
        std::function<QCoro::Task<bool>(TalkSession record)> save;
    };

    static QCoro::Task<QList<TalkSession>> findUnfinishedTalks(QString shopId, Hooks hooks);

    // What a retry asks of the talk controller.
    struct Retry
    {
        // An exit, clear or window close is under way: what is left waits for the next start.
        std::function<bool()> stopped;
        // A talk is held or closing, or an upload (even one past its time limit) or the start-up
        // recovery still runs: the retry waits its pause again rather than run beside it.
        std::function<bool()> busy;
        // The unfinished talks of the signed-in shop, those this process started included.
        std::function<QCoro::Task<QList<TalkSession>>()> find;
        // Closes and uploads the talks one after the other; true when all of them were sent. A
        // failed upload calls uploadFailed itself.
        std::function<QCoro::Task<bool>(QList<TalkSession> talks)> resume;
    };

    static constexpr int kFirstRetryPauseMs = 30000;
    static constexpr int kLongestRetryPauseMs = 30 * 60000;
    static void setRetryPausesForTests(int firstMs, int longestMs); // 0, 0: the defaults

    TalkSessionRecovery(Retry retry, QObject *parent);

    // An upload failed: a retry follows after the next pause, unless one is waiting already.
    void uploadFailed();
    bool retryPending() const { return _timer.isActive(); }
    void stopRetries() { _timer.stop(); }

private:
    void _schedule(bool grow);
    QCoro::Task<> _retry(QString reason);

    Retry _hooks;
    QTimer _timer;
    int _round = 0; // failed tries since the last one that sent everything
    bool _retrying = false;
};
