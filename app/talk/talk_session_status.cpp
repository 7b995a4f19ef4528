/*
 * Converts TalkSessionStatus values to and from their stored names through one table indexed by
 * enum order, and sorts states into those that allow a new start and those recovered later.
 */
#include "talk/talk_session_status.h"

#include <array>

namespace {

// The order must match the enum declaration, since both lookups cast between index and value;
// index 2, "recording", is TalkSessionStatus::recording.
constexpr std::array<const char *, 10> kNames = {"idle",      "starting",   "recording", "stopping", "uploading",
                                                 "uploaded",  "processing", "completed", "failed",   "interrupted"};

} // namespace

TalkSessionStatus talkSessionStatusFromName(const QString &name)
{
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i]))
            return TalkSessionStatus(i);
    }
    return TalkSessionStatus::idle;
}

QString talkSessionStatusName(TalkSessionStatus status) { return QString::fromLatin1(kNames[size_t(status)]); }

bool canStart(TalkSessionStatus status)
{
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

bool needsRecovery(TalkSessionStatus status)
{
    switch (status) {
    case TalkSessionStatus::recording:
    case TalkSessionStatus::stopping:
    case TalkSessionStatus::uploading:
    // failed is the only state that canStart also accepts.
    case TalkSessionStatus::failed:
    case TalkSessionStatus::interrupted:
        return true;
    default:
        return false;
    }
}
