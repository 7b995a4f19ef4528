#include "talk/talk_events.h"

void TalkEvents::route(const QString &name)
{
    Q_UNUSED(name);
}

QCoro::Task<> TalkEvents::forceStopAndClear()
{
    co_return;
}
