#pragma once

#include "commons/json_util.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One timed event of a talk: a line of "events.jsonl" and an entry of the uploaded events.
class TalkEvent final
{
public:
    QString talkSessionId;
    QString userId;
    QString customerId;
    QString eventType;
    QDateTime eventTime;
    qint64 offsetMs = 0;
    QString routeName;
    QString pageName;
    QString actionName;
    QString targetType;
    QString targetId;
    std::optional<qint64> durationMs; // only a page_leave has one
    Json metadata = Json::object();

    // The 13 keys in order; duration_ms null unless set.
    Json toJson() const;
    // Tolerant like the record reader.
    static TalkEvent fromJson(const Json &json);

    bool operator==(const TalkEvent &) const = default;
};
