#include "talk/talk_events.h"

#include "commons/net/dio_client.h"
#include "provider/common_datas.h"
#include "talk/talk_event_sink.h"

namespace {
// Route changes and session ends reach the talk layer without the lower layers knowing it.
const bool kRoutesReported = commonDatas::setRouteReporter(&TalkEvents::route);
const bool kSessionEndStopsTalk = DioClient::setSessionEndHook(&TalkEvents::forceStopAndClear);

TalkEventSink *g_bound = nullptr;
} // namespace

void TalkEvents::bind(TalkEventSink *controller)
{
    g_bound = controller;
    if (controller)
        controller->ensureExitGuards(); // not waited for
}

void TalkEvents::unbind(TalkEventSink *controller)
{
    if (g_bound == controller)
        g_bound = nullptr;
}

TalkEventSink *TalkEvents::bound() { return g_bound; }

void TalkEvents::page(const QString &page, const QString &route, const QString &targetId, const QString &targetName,
                      const QString &targetType)
{
    if (g_bound)
        g_bound->onPageEnter(page, route, targetId, targetName, targetType);
}

void TalkEvents::click(const QString &actionName, const QString &targetId, const QString &targetType,
                       const Json &metadata, const std::optional<QString> &pageName, const QString &targetName)
{
    if (g_bound)
        g_bound->trackClick(actionName, targetId, targetType, metadata, pageName, targetName);
}

void TalkEvents::route(const QString &name)
{
    if (g_bound)
        g_bound->onRouteNameChanged(name);
}

QString TalkEvents::titleOf(const Json &item)
{
    if (item.is_object()) {
        for (const char *key : {"title", "name", "product_name"}) {
            const auto it = item.find(key);
            if (it != item.end() && !it->is_null())
                return jsonText(*it).trimmed();
        }
    }
    if (item.is_null())
        return {};
    return (item.is_object() || item.is_array() ? dumpJson(item) : jsonText(item)).trimmed();
}

QCoro::Task<> TalkEvents::forceStopAndClear()
{
    if (!g_bound)
        co_return;
    QCoro::Task<> exiting = g_bound->prepareForExit(QStringLiteral("kicked_offline"));
    co_await std::move(exiting);
}
