#pragma once

#include <QString>

// What the server answers to the registration of a talk.
struct TalkSessionStartResult
{
    QString talkSessionId; // "" when the reply has none
};
