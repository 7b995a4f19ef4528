#pragma once

#include "commons/json_util.h"

#include <qcoro/qcorotask.h>

// The account's recording limit in minutes, kept in the integer preference
// "talk_max_record_minutes" (always 1 to 300).
class TalkRecordingLimit final
{
public:
    TalkRecordingLimit() = delete;

    static constexpr int kDefaultMinutes = 180;
    static constexpr int kMaxMinutes = 300;

    // The value's text parsed as a whole number; not one, or below 1: 180; above 300: 300.
    static int normalizeMinutes(const Json &value);
    // Stores the user record's limit ("talk_max_record_minutes", else "talkMaxRecordMinutes");
    // false when the preference could not be written.
    static QCoro::Task<bool> persistFromUser(Json user);
};
