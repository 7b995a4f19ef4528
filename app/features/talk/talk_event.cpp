/*
 * Converts one talk event to and from its JSON form. toJson writes thirteen fixed keys, with the
 * time formatted through TalkSession. fromJson reads the same keys back through TalkSession's
 * converters and accepts input that is not an object.
 */
#include "features/talk/talk_event.h"

#include "features/talk/talk_session.h"

Json TalkEvent::toJson() const
{
    Json json = Json::object();
    json["talk_session_id"] = toStd(talkSessionId);
    json["user_id"] = toStd(userId);
    json["customer_id"] = toStd(customerId);
    json["event_type"] = toStd(eventType);
    json["event_time"] = toStd(TalkSession::formatTime(eventTime));
    json["offset_ms"] = offsetMs;
    json["route_name"] = toStd(routeName);
    json["page_name"] = toStd(pageName);
    json["action_name"] = toStd(actionName);
    json["target_type"] = toStd(targetType);
    json["target_id"] = toStd(targetId);
    // An unset duration is written as null rather than 0, so fromJson can restore it as unset.
    json["duration_ms"] = durationMs ? Json(*durationMs) : Json();
    json["metadata"] = metadata.is_object() ? metadata : Json::object();
    return json;
}

TalkEvent TalkEvent::fromJson(const Json &json)
{
    // Yields null for a missing key, or for every key when the input is not an object, so each
    // field falls to its converter's handling of null.
    const auto field = [&json](const char *key) -> Json {
        if (!json.is_object())
            return Json();
        const auto it = json.find(key);
        return it == json.end() ? Json() : *it;
    };
    TalkEvent e;
    e.talkSessionId = TalkSession::asText(field("talk_session_id"));
    e.userId = TalkSession::asText(field("user_id"));
    e.customerId = TalkSession::asText(field("customer_id"));
    e.eventType = TalkSession::asText(field("event_type"));
    // A missing or unparsable time becomes TalkSession::epoch().
    e.eventTime = TalkSession::parseTime(field("event_time")).value_or(TalkSession::epoch());
    e.offsetMs = TalkSession::asInt(field("offset_ms"));
    e.routeName = TalkSession::asText(field("route_name"));
    e.pageName = TalkSession::asText(field("page_name"));
    e.actionName = TalkSession::asText(field("action_name"));
    e.targetType = TalkSession::asText(field("target_type"));
    e.targetId = TalkSession::asText(field("target_id"));
    const Json duration = field("duration_ms");
    // Only a null or missing duration leaves durationMs unset. Any other value, even a non-number,
    // goes through asInt.
    if (!duration.is_null())
        e.durationMs = TalkSession::asInt(duration);
    const Json metadata = field("metadata");
    // Metadata that is not an object is replaced by an empty object, so a read event's metadata is
    // always an object.
    e.metadata = metadata.is_object() ? metadata : Json::object();
    return e;
}
