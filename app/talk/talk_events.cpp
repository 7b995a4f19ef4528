#include "talk/talk_events.h"

#include "commons/net/dio_client.h"
#include "provider/common_datas.h"

namespace {
// Route changes and session ends reach the talk layer without the lower layers knowing it.
const bool kRoutesReported = commonDatas::setRouteReporter(&TalkEvents::route);
const bool kSessionEndStopsTalk = DioClient::setSessionEndHook(&TalkEvents::forceStopAndClear);
} // namespace

void TalkEvents::route(const QString &name)
{
    Q_UNUSED(name);
}

QCoro::Task<> TalkEvents::forceStopAndClear()
{
    co_return;
}
