/*
 * Answers whether the current customer may change: refused while a talk starts, records, stops or
 * uploads, and allowed in every other status.
 */
#include "features/talk/talk_session_guard.h"

bool TalkSessionGuard::canSwitchCustomer(TalkSessionStatus status)
{
    switch (status) {
    case TalkSessionStatus::starting:
    case TalkSessionStatus::recording:
    case TalkSessionStatus::stopping:
    case TalkSessionStatus::uploading:
        return false;
    default:
        return true;
    }
}
