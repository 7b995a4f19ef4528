#pragma once

#include <QString>

// The life-cycle state of a talk. Stored and logged by its bare value name.
enum class TalkSessionStatus {
    idle,
    starting,
    recording,
    stopping,
    uploading,
    uploaded,
    processing,
    completed,
    failed,
    interrupted,
};

// The predicates every reader of a status shares.
class TalkSessionStatuses final
{
public:
    TalkSessionStatuses() = delete;

    // A new talk may start over a record in this state.
    static bool canStart(TalkSessionStatus status);
    // A held talk in this state is running or has to be finished at the next start.
    static bool needsRecovery(TalkSessionStatus status);
    // The bare value name ("recording").
    static QString name(TalkSessionStatus status);
    // The value of that exact name; any other text gives idle.
    static TalkSessionStatus fromName(const QString &name);
};
