/*
 * Builds, copies and converts the description of a recording. recording() fills in the recorder's
 * fixed format and a path, and copyWith updates the length, size or path. toJson writes snake-case
 * keys. fromJson reads them back, falling back to camel-case keys for five of them, and returns
 * the empty description for input that is not an object.
 */
#include "features/talk/talk_audio_metadata.h"

#include "features/talk/talk_session.h"

const TalkAudioMetadata TalkAudioMetadata::empty{};

TalkAudioMetadata TalkAudioMetadata::recording(const QString &filePath)
{
    TalkAudioMetadata audio;
    audio.format = QStringLiteral("m4a");
    audio.mimeType = QStringLiteral("audio/mp4");
    audio.codec = QStringLiteral("aac");
    audio.sampleRate = 44100;
    audio.channels = 1;
    audio.filePath = filePath;
    return audio;
}

TalkAudioMetadata TalkAudioMetadata::copyWith(std::optional<qint64> durationMs, std::optional<qint64> fileSize,
                                              std::optional<QString> filePath) const
{
    TalkAudioMetadata copy = *this;
    // A field changes only when its optional holds a value, so copyWith(std::nullopt) returns an
    // equal copy.
    if (durationMs)
        copy.durationMs = *durationMs;
    if (fileSize)
        copy.fileSize = *fileSize;
    if (filePath)
        copy.filePath = *filePath;
    return copy;
}

Json TalkAudioMetadata::toJson() const
{
    Json json = Json::object();
    json["format"] = toStd(format);
    json["mime_type"] = toStd(mimeType);
    json["codec"] = toStd(codec);
    json["sample_rate"] = sampleRate;
    json["channels"] = channels;
    json["duration_ms"] = durationMs;
    json["file_size"] = fileSize;
    json["file_path"] = toStd(filePath);
    return json;
}

namespace {

// The snake-case key, or the camel-case one when the first is missing or null.
const Json &either(const Json &json, const char *snake, const char *camel)
{
    // The static null outlives the call, so the returned reference stays valid when neither key is
    // present.
    static const Json null;
    const auto it = json.find(snake);
    // A null snake-case value falls through to the camel-case key. For example, {"file_size":
    // null, "fileSize": 5} yields 5.
    if (it != json.end() && !it->is_null())
        return *it;
    const auto other = json.find(camel);
    return other != json.end() ? *other : null;
}

} // namespace

TalkAudioMetadata TalkAudioMetadata::fromJson(const Json &json)
{
    // Arrays, strings, numbers and null all give the all-empty description.
    if (!json.is_object())
        return empty;
    TalkAudioMetadata audio;
    // Keys with a single spelling use value() with a null default, so a missing key reaches asText
    // or asInt as null.
    audio.format = TalkSession::asText(json.value("format", Json()));
    audio.mimeType = TalkSession::asText(either(json, "mime_type", "mimeType"));
    audio.codec = TalkSession::asText(json.value("codec", Json()));
    audio.sampleRate = TalkSession::asInt(either(json, "sample_rate", "sampleRate"));
    audio.channels = TalkSession::asInt(json.value("channels", Json()));
    audio.durationMs = TalkSession::asInt(either(json, "duration_ms", "durationMs"));
    audio.fileSize = TalkSession::asInt(either(json, "file_size", "fileSize"));
    audio.filePath = TalkSession::asText(either(json, "file_path", "filePath"));
    return audio;
}
