#pragma once

#include "commons/json_util.h"
#include "features/talk/talk_audio_metadata.h"
#include "features/talk/talk_session_status.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The persistent record of one talk, written as "session.json" in the talk's folder. A value:
// every change makes a new record through copyWith.
class TalkSession final
{
public:
    QString talkSessionId;   // the local id first, the server's id once it gives one
    QString clientRequestId; // the local id the talk started with; never changes
    QString shopId;
    QString userId;
    QString username;
    QString customerId;
    QString customerPhone;
    QString customerName;
    QString platform;
    QString deviceName;
    QString osVersion;
    QString appVersion;
    QString appBuild;
    QDateTime startedAt;
    TalkSessionStatus status = TalkSessionStatus::idle;
    std::optional<QDateTime> endedAt;
    qint64 durationMs = 0;
    TalkAudioMetadata audio;
    QString audioUrl;
    qint64 eventCount = 0;
    bool cloudSynced = false;
    bool eventsUploaded = false;
    bool audioUploaded = false;
    qint64 chunksAcked = 0;
    bool audioSealed = false;
    QString uploadError;
    QString statusMessage;

    // Absent values keep the old ones, so a set end time can never be cleared.
    struct Changes
    {
        std::optional<QString> talkSessionId;
        std::optional<TalkSessionStatus> status;
        std::optional<QDateTime> endedAt;
        std::optional<qint64> durationMs;
        std::optional<TalkAudioMetadata> audio;
        std::optional<QString> audioUrl;
        std::optional<qint64> eventCount;
        std::optional<bool> cloudSynced;
        std::optional<bool> eventsUploaded;
        std::optional<bool> audioUploaded;
        std::optional<qint64> chunksAcked;
        std::optional<bool> audioSealed;
        std::optional<QString> uploadError;
        std::optional<QString> statusMessage;
    };
    TalkSession copyWith(const Changes &changes) const;

    // The 27 keys in file order, the audio object nested, ended_at null until set.
    Json toJson() const;
    // Tolerant of damaged values: texts "", numbers 0, flags false, status idle, start the epoch.
    static TalkSession fromJson(const Json &json);

    // Local ISO-8601 without a zone, with milliseconds.
    static QString formatTime(const QDateTime &time);
    // An ISO-8601 text as a local time; nullopt when missing or unparsable.
    static std::optional<QDateTime> parseTime(const Json &value);
    // The epoch as a local time: the start of a record whose start cannot be read.
    static QDateTime epoch();
    // A JSON integer as is; any other value through its text ("3" gives 3, 44100.0 gives 0).
    static qint64 asInt(const Json &value);
    // Missing or null: ""; a number: its digits; a text as is.
    static QString asText(const Json &value);
    // Only the JSON value true is true.
    static bool asFlag(const Json &value);

    bool operator==(const TalkSession &) const = default;
};
