/*
 * Answers the questions that readers of a stored talk status share: whether a new talk may start
 * over it, whether a held talk must be recovered, and the bare name used to store and log it. name
 * and fromName are inverses over the ten values in kAll, so a name that was written reads back as
 * the same status.
 */
#include "features/talk/talk_session_status.h"

#include <array>

namespace {

// Every status in declaration order. fromName searches only this list, so a value added to the
// enum but not here reads back as idle.
constexpr std::array<TalkSessionStatus, 10> kAll = {
    TalkSessionStatus::idle,       TalkSessionStatus::starting,  TalkSessionStatus::recording,
    TalkSessionStatus::stopping,   TalkSessionStatus::uploading, TalkSessionStatus::uploaded,
    TalkSessionStatus::processing, TalkSessionStatus::completed, TalkSessionStatus::failed,
    TalkSessionStatus::interrupted,
};

} // namespace

bool TalkSessionStatuses::canStart(TalkSessionStatus status)
{
    // failed is the one state in both lists: a new talk may start over it, but the held talk is
    // still finished first.
    switch (status) {
    case TalkSessionStatus::idle:
    case TalkSessionStatus::uploaded:
    case TalkSessionStatus::processing:
    case TalkSessionStatus::completed:
    case TalkSessionStatus::failed:
        return true;
    default:
        return false;
    }
}

bool TalkSessionStatuses::needsRecovery(TalkSessionStatus status)
{
    switch (status) {
    case TalkSessionStatus::recording:
    case TalkSessionStatus::stopping:
    case TalkSessionStatus::uploading:
    case TalkSessionStatus::failed:
    case TalkSessionStatus::interrupted:
        return true;
    default:
        return false;
    }
}

QString TalkSessionStatuses::name(TalkSessionStatus status)
{
    switch (status) {
    case TalkSessionStatus::idle: return QStringLiteral("idle");
    case TalkSessionStatus::starting: return QStringLiteral("starting");
    case TalkSessionStatus::recording: return QStringLiteral("recording");
    case TalkSessionStatus::stopping: return QStringLiteral("stopping");
    case TalkSessionStatus::uploading: return QStringLiteral("uploading");
    case TalkSessionStatus::uploaded: return QStringLiteral("uploaded");
    case TalkSessionStatus::processing: return QStringLiteral("processing");
    case TalkSessionStatus::completed: return QStringLiteral("completed");
    case TalkSessionStatus::failed: return QStringLiteral("failed");
    case TalkSessionStatus::interrupted: return QStringLiteral("interrupted");
    }
    // Reached only by a value outside the enum, such as an integer cast to it. It falls back to
    // idle, as fromName does.
    return QStringLiteral("idle");
}

TalkSessionStatus TalkSessionStatuses::fromName(const QString &name)
{
    // A linear search comparing case-sensitively, so "Recording" or any unknown text ends at idle.
    for (TalkSessionStatus status : kAll) {
        if (TalkSessionStatuses::name(status) == name)
            return status;
    }
    return TalkSessionStatus::idle;
}
