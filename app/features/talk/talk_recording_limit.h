#pragma once

#include "commons/json_util.h"

#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class DioClient;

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
    // The stored limit; 180 when none is stored or the stored value is not above 0.
    static int loadMinutes();
    static std::chrono::milliseconds loadDuration();
    // Asks the server for the account's user record and stores its limit; the stored minutes, or
    // nullopt when no account is signed in or the server gave no user record.
    static QCoro::Task<std::optional<int>> refreshFromServer(DioClient client);
    // "45分钟", "1小时30分钟", "3小时".
    static QString formatLabel(const Json &minutes);
};
