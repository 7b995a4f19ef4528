#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>

// The description of a talk's recording, kept as the "audio" object of its record.
class TalkAudioMetadata final
{
public:
    QString format;   // file format and extension, "m4a"
    QString mimeType; // "audio/mp4"
    QString codec;    // "aac"
    qint64 sampleRate = 0;
    qint64 channels = 0;
    qint64 durationMs = 0; // 0: unknown
    qint64 fileSize = 0;   // 0: unknown
    QString filePath;      // "": none

    // All texts empty, all numbers 0: stands in for a missing or unreadable object.
    static const TalkAudioMetadata empty;
    // The recorder's format: m4a, audio/mp4, aac, 44100 Hz, mono.
    static TalkAudioMetadata recording(const QString &filePath);

    // Only the length, the size and the path ever change.
    TalkAudioMetadata copyWith(std::optional<qint64> durationMs, std::optional<qint64> fileSize = {},
                               std::optional<QString> filePath = {}) const;

    // The eight keys in order, snake case.
    Json toJson() const;
    // Tolerant: camel-case keys are read too, unusable values give "" or 0.
    static TalkAudioMetadata fromJson(const Json &json);

    bool operator==(const TalkAudioMetadata &) const = default;
};
