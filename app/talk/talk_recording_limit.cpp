/*
 * Turns a loosely typed user field into a recording limit in minutes and stores it as an integer
 * preference.
 */
#include "talk/talk_recording_limit.h"

#include "commons/storage/shared_helper.h"

int TalkRecordingLimit::normalizeMinutes(const Json &value)
{
    bool ok = false;
    // Text with a decimal point fails to parse, so "90.5" falls back to the default.
    const qlonglong minutes = jsonText(value).toLongLong(&ok);
    if (!ok || minutes < 1)
        return kDefaultMinutes;
    return minutes > kMaxMinutes ? kMaxMinutes : int(minutes);
}

QCoro::Task<bool> TalkRecordingLimit::persistFromUser(Json user)
{
    Json value;
    if (user.is_object()) {
        const auto first = user.find("talk_max_record_minutes");
        // A null snake_case value falls through to the camelCase key, which is taken even when it
        // is null.
        if (first != user.end() && !first->is_null())
            value = *first;
        else if (const auto second = user.find("talkMaxRecordMinutes"); second != user.end())
            value = *second;
    }
    co_return SharedHelper::setValue(QStringLiteral("talk_max_record_minutes"), qint64(normalizeMinutes(value)),
                                     QStringLiteral("int"));
}
