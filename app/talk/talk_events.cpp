/*
 * Holds one file-wide target pointer and forwards page, click and route reports to it, dropping
 * each report while the pointer is null. During static initialization it registers its route and
 * session-end functions with the lower layers. It also supplies a title helper for JSON values.
 */
#include "talk/talk_events.h"

#include "commons/net/dio_client.h"
#include "provider/common_datas.h"
#include "talk/talk_event_target.h"

namespace {
// Route changes and session ends reach the talk layer without the lower layers knowing it.
const bool kRoutesReported = commonDatas::setRouteReporter(&TalkEvents::route);
// The two bools only make the registrations run during static initialization; nothing in this file
// reads them.
const bool kSessionEndStopsTalk = DioClient::setSessionEndHook(&TalkEvents::forceStopAndClear);

TalkEventTarget *g_target = nullptr;
} // namespace

void TalkEvents::bind(TalkEventTarget *target)
{
    g_target = target;
}

TalkEventTarget *TalkEvents::bound()
{
    return g_target;
}

void TalkEvents::route(const QString &name)
{
    if (g_target)
        g_target->onRouteNameChanged(name);
}

void TalkEvents::click(const QString &action, const QString &targetId, const QString &targetType,
                       const Json &metadata, const std::optional<QString> &pageName, const QString &targetName)
{
    // The arguments are passed in the target's own order: metadata and page name before the target
    // id, name and type.
    if (g_target)
        g_target->trackClick(action, metadata, pageName, targetId, targetName, targetType);
}

void TalkEvents::page(const QString &pageLabel, const QString &routeName, const QString &targetId,
                      const QString &targetName, const QString &targetType)
{
    if (g_target)
        g_target->onPageEnter(pageLabel, routeName, targetId, targetName, targetType);
}

QString TalkEvents::titleOf(const Json &value)
{
    if (value.is_object()) {
        // Keys are tried in order, and a key that is present but null is skipped: {"title": null,
        // "name": " A "} yields "A".
        for (const char *key : {"title", "name", "product_name"}) {
            if (const auto it = value.find(key); it != value.end() && !it->is_null())
                return jsonText(*it).trimmed();
        }
        // A map with none of the keys gives an empty string, not its own text.
        return {};
    }
    return jsonText(value).trimmed();
}

QCoro::Task<> TalkEvents::forceStopAndClear()
{
    co_return;
}
