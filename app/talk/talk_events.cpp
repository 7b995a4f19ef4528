#include "talk/talk_events.h"

#include "commons/net/dio_client.h"
#include "provider/common_datas.h"

namespace {
// Route changes and session ends reach the talk layer without the lower layers knowing it.
const bool kRoutesReported = commonDatas::setRouteReporter(&TalkEvents::route);
const bool kSessionEndStopsTalk = DioClient::setSessionEndHook(&TalkEvents::forceStopAndClear);

TalkEventSink *g_sink = nullptr;
} // namespace

void TalkEvents::bind(TalkEventSink *sink) { g_sink = sink; }

TalkEventSink *TalkEvents::bound() { return g_sink; }

void TalkEvents::route(const QString &name)
{
    if (g_sink)
        g_sink->onRouteNameChanged(name);
}

void TalkEvents::click(const QString &actionName, const QString &targetId, const QString &targetType,
                       const Json &metadata, const std::optional<QString> &pageName, const QString &targetName)
{
    if (g_sink)
        g_sink->trackClick(actionName, metadata, pageName, targetId, targetName, targetType);
}

QCoro::Task<> TalkEvents::forceStopAndClear()
{
    co_return;
}
