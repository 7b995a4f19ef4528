#pragma once

#include <QString>

// The outcome of closing a talk's live chunks on the server, with the values the seal sent.
struct TalkApiResultSeal
{
    bool ok = false;
    QString audioUrl;
    qint64 durationMs = 0;
    qint64 fileSize = 0;
};
