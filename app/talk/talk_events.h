#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Static entry point through which screens report pages and clicks to the talk controller.
// Until a controller is bound every report is ignored; the talk sessions fill these in.
class TalkEvents final
{
public:
    TalkEvents() = delete;

    // Records the page of a running talk; nothing while no controller is bound.
    static void route(const QString &name);
    // Stops and clears a running talk when a session ends; done at once while no controller is bound.
    static QCoro::Task<> forceStopAndClear();
};
