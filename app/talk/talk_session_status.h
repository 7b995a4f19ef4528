#pragma once

#include <QString>

// The life-cycle state of a talk, stored and logged by its bare name ("recording").
enum class TalkSessionStatus { idle, starting, recording, stopping, uploading, uploaded, processing, completed, failed, interrupted };

// The value named exactly so (case-sensitive, untrimmed); anything else is idle.
TalkSessionStatus talkSessionStatusFromName(const QString &name);
QString talkSessionStatusName(TalkSessionStatus status);
// Whether a new talk may start over a held record in this state.
bool canStart(TalkSessionStatus status);
// Whether a stored talk in this state is taken up again at the next start.
bool needsRecovery(TalkSessionStatus status);
