#pragma once

#include <QString>

// What a decoder makes of an audio file: the decoded length and format.
struct DecodedAudio
{
    bool ok = false;
    qint64 durationMs = 0;
    int rate = 0;
    int channels = 0;
    QString error;
};

// Decodes the whole file with GStreamer (MPEG-4 demuxer, AAC decoder) and counts the samples.
DecodedAudio decodeAudioFile(const QString &path);
