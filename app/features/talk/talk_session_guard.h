#pragma once

#include "features/talk/talk_session_status.h"

// Whether the salesperson may change the current customer while a talk is in this state.
class TalkSessionGuard final
{
public:
    TalkSessionGuard() = delete;
    // False exactly while a talk starts, records, stops or uploads.
    static bool canSwitchCustomer(TalkSessionStatus status);
};
