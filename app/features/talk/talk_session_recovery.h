#pragma once

#include "features/talk/talk_session.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The start-up look at the talks an earlier run left in the shop's talk store. It answers the
// talks to finish and upload now, oldest first, and tidies the rest: a talk cut off while it
// recorded with nothing playable is set aside, one whose closing call the server accepted is only
// saved as completed, and the active-talk pointer of a talk that needs nothing more is cleared.
class TalkSessionRecovery final
{
public:
    TalkSessionRecovery() = delete;

    struct Hooks
    {
        // The look ends with nothing once this is gone.
        QPointer<QObject> owner;
        // A talk this process started is no leftover, whatever its state.
        std::function<bool(const QString &folder)> isOwnTalk;
        // The playable length of a talk's recording in ms; nullopt when it could not be measured.
        std::function<QCoro::Task<std::optional<qint64>>(TalkSession record)> recordedMs;
        std::function<QCoro::Task<bool>(TalkSession record)> save;
    };

    static QCoro::Task<QList<TalkSession>> findUnfinishedTalks(QString shopId, Hooks hooks);

private:
    static QCoro::Task<QList<TalkSession>> readStoredTalks(QString shopId, Hooks hooks);
};
