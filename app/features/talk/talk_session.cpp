/*
 * Turns a talk's record into the JSON object kept in its folder and back, and derives changed
 * copies of it. copyWith starts from a full copy and overwrites only the fields whose Changes
 * entry holds a value. toJson writes every field under a fixed key. fromJson reads each key back
 * through the small readers asText, asInt, asFlag and parseTime, so a damaged or missing value
 * falls back to a default instead of failing the whole read.
 */
#include "features/talk/talk_session.h"

TalkSession TalkSession::copyWith(const Changes &c) const
{
    // The copy carries every field, so fields with no entry in Changes (clientRequestId, the shop,
    // user, customer and device fields, startedAt) keep their values through any number of copies.
    TalkSession copy = *this;
    // A field is replaced only when its optional is engaged; an engaged empty text or zero still
    // overwrites, so uploadError set to "" clears an earlier error.
    if (c.talkSessionId)
        copy.talkSessionId = *c.talkSessionId;
    if (c.status)
        copy.status = *c.status;
    if (c.endedAt)
        copy.endedAt = *c.endedAt;
    if (c.durationMs)
        copy.durationMs = *c.durationMs;
    if (c.audio)
        copy.audio = *c.audio;
    if (c.audioUrl)
        copy.audioUrl = *c.audioUrl;
    if (c.eventCount)
        copy.eventCount = *c.eventCount;
    if (c.cloudSynced)
        copy.cloudSynced = *c.cloudSynced;
    if (c.eventsUploaded)
        copy.eventsUploaded = *c.eventsUploaded;
    if (c.audioUploaded)
        copy.audioUploaded = *c.audioUploaded;
    if (c.chunksAcked)
        copy.chunksAcked = *c.chunksAcked;
    if (c.audioSealed)
        copy.audioSealed = *c.audioSealed;
    if (c.uploadError)
        copy.uploadError = *c.uploadError;
    if (c.statusMessage)
        copy.statusMessage = *c.statusMessage;
    return copy;
}

Json TalkSession::toJson() const
{
    Json json = Json::object();
    json["talk_session_id"] = toStd(talkSessionId);
    json["client_request_id"] = toStd(clientRequestId);
    json["shop_id"] = toStd(shopId);
    json["user_id"] = toStd(userId);
    json["username"] = toStd(username);
    json["customer_id"] = toStd(customerId);
    json["customer_phone"] = toStd(customerPhone);
    json["customer_name"] = toStd(customerName);
    json["platform"] = toStd(platform);
    json["device_name"] = toStd(deviceName);
    json["os_version"] = toStd(osVersion);
    json["app_version"] = toStd(appVersion);
    json["app_build"] = toStd(appBuild);
    json["started_at"] = toStd(formatTime(startedAt));
    // An unset end is written as JSON null rather than an empty text, and parseTime reads that
    // null back as nullopt, so the end stays unset across a save and a load.
    json["ended_at"] = endedAt ? Json(toStd(formatTime(*endedAt))) : Json();
    json["duration_ms"] = durationMs;
    json["status"] = toStd(TalkSessionStatuses::name(status));
    json["audio"] = audio.toJson();
    json["audio_url"] = toStd(audioUrl);
    json["event_count"] = eventCount;
    json["cloud_synced"] = cloudSynced;
    json["events_uploaded"] = eventsUploaded;
    json["audio_uploaded"] = audioUploaded;
    json["chunks_acked"] = chunksAcked;
    json["audio_sealed"] = audioSealed;
    json["upload_error"] = toStd(uploadError);
    json["status_message"] = toStd(statusMessage);
    return json;
}

TalkSession TalkSession::fromJson(const Json &json)
{
    // Returns a copy of the value under the key, or null when the key is missing or the whole
    // input is no object, so the readers below always get a value they can handle.
    const auto field = [&json](const char *key) -> Json {
        if (!json.is_object())
            return Json();
        const auto it = json.find(key);
        return it == json.end() ? Json() : *it;
    };
    TalkSession s;
    s.talkSessionId = asText(field("talk_session_id"));
    s.clientRequestId = asText(field("client_request_id"));
    s.shopId = asText(field("shop_id"));
    s.userId = asText(field("user_id"));
    s.username = asText(field("username"));
    s.customerId = asText(field("customer_id"));
    s.customerPhone = asText(field("customer_phone"));
    s.customerName = asText(field("customer_name"));
    s.platform = asText(field("platform"));
    s.deviceName = asText(field("device_name"));
    s.osVersion = asText(field("os_version"));
    s.appVersion = asText(field("app_version"));
    s.appBuild = asText(field("app_build"));
    // Only the start falls back to the epoch; the end stays nullopt because endedAt is optional.
    s.startedAt = parseTime(field("started_at")).value_or(epoch());
    s.endedAt = parseTime(field("ended_at"));
    s.durationMs = asInt(field("duration_ms"));
    // Only a string goes through fromName; a number or null under status gives idle here.
    s.status = field("status").is_string() ? TalkSessionStatuses::fromName(asText(field("status"))) : TalkSessionStatus::idle;
    const Json audio = field("audio");
    // A missing or non-object audio value gives the empty metadata rather than a partial parse.
    s.audio = audio.is_object() ? TalkAudioMetadata::fromJson(audio) : TalkAudioMetadata::empty;
    s.audioUrl = asText(field("audio_url"));
    s.eventCount = asInt(field("event_count"));
    s.cloudSynced = asFlag(field("cloud_synced"));
    s.eventsUploaded = asFlag(field("events_uploaded"));
    s.audioUploaded = asFlag(field("audio_uploaded"));
    s.chunksAcked = asInt(field("chunks_acked"));
    s.audioSealed = asFlag(field("audio_sealed"));
    s.uploadError = asText(field("upload_error"));
    s.statusMessage = asText(field("status_message"));
    return s;
}

QString TalkSession::formatTime(const QDateTime &time)
{
    // The time is converted to local time first, and the pattern has no zone suffix, so the text
    // holds the writing machine's wall-clock time.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> TalkSession::parseTime(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = fromStd(value.get<std::string>()).trimmed();
    // The form with milliseconds is tried first, then the plain ISO form, so texts written by
    // formatTime and texts without a fraction both parse.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    // A text that carries an offset is shifted into local time, so parsed times and startedAt are
    // in the same zone.
    return time.toLocalTime();
}

QDateTime TalkSession::epoch() { return QDateTime::fromMSecsSinceEpoch(0).toLocalTime(); }

qint64 TalkSession::asInt(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    // Any other value is read through its text: the text " 12 " is trimmed and gives 12, while a
    // text with letters fails the conversion and gives 0.
    if (value.is_null() || value.is_object() || value.is_array())
        return 0;
    bool ok = false;
    const qint64 number = jsonText(value).trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

QString TalkSession::asText(const Json &value)
{
    if (value.is_null())
        return {};
    // Objects and arrays are kept as compact JSON text instead of being dropped.
    if (value.is_object() || value.is_array())
        return dumpJson(value);
    return jsonText(value);
}

// The text "true" and the number 1 both read false.
bool TalkSession::asFlag(const Json &value) { return value.is_boolean() && value.get<bool>(); }
