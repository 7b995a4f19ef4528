/*
 * Forwards page, click and route reports from the rest of the app to a single bound
 * TalkEventTarget, and drops them while none is bound. Static initializers register route as the
 * route reporter and forceStopAndClear as the session-end hook when the program loads. bind
 * replaces the target and starts its exit guards. forceStopAndClear asks the target to prepare for
 * exit with the reason "kicked_offline".
 */
#include "features/talk/talk_events.h"

#include "commons/net/dio_client.h"
#include "provider/common_datas.h"
#include "features/talk/talk_event_target.h"

namespace {
// Route changes and session ends reach the talk layer without the lower layers knowing it.
const bool kRoutesReported = commonDatas::setRouteReporter(&TalkEvents::route);
const bool kSessionEndStopsTalk = DioClient::setSessionEndHook(&TalkEvents::forceStopAndClear);

TalkEventTarget *g_target = nullptr;
} // namespace

void TalkEvents::bind(TalkEventTarget *target)
{
    g_target = target;
    if (target)
        target->ensureExitGuards(); // not waited for
}

void TalkEvents::unbind(TalkEventTarget *target)
{
    // Only the current target can unbind. Unbinding a stale one leaves a newer binding in place.
    if (g_target == target)
        g_target = nullptr;
}

TalkEventTarget *TalkEvents::bound() { return g_target; }

void TalkEvents::page(const QString &pageLabel, const QString &routeName, const QString &targetId,
                      const QString &targetName, const QString &targetType)
{
    if (g_target)
        g_target->onPageEnter(pageLabel, routeName, targetId, targetName, targetType);
}

void TalkEvents::click(const QString &action, const QString &targetId, const QString &targetType,
                       const Json &metadata, const std::optional<QString> &pageName, const QString &targetName)
{
    if (g_target)
        g_target->trackClick(action, metadata, pageName, targetId, targetName, targetType);
}

void TalkEvents::route(const QString &name)
{
    if (g_target)
        g_target->onRouteNameChanged(name);
}

QString TalkEvents::titleOf(const Json &item)
{
    if (item.is_object()) {
        // The first non-null of title, name and product_name wins. For example, {"title": null,
        // "name": "A"} gives "A".
        for (const char *key : {"title", "name", "product_name"}) {
            const auto it = item.find(key);
            if (it != item.end() && !it->is_null())
                return jsonText(*it).trimmed();
        }
    }
    // A record without a name has none: its whole text would only clutter the report.
    if (item.is_null() || item.is_object())
        return {};
    // An array gives its dumped JSON, and a string or number gives its text, both trimmed.
    return (item.is_array() ? dumpJson(item) : jsonText(item)).trimmed();
}

QCoro::Task<> TalkEvents::forceStopAndClear()
{
    if (!g_target)
        co_return;
    // g_target is read once, before the await, so the call goes to whichever target is bound at
    // that moment.
    QCoro::Task<> exiting = g_target->prepareForExit(QStringLiteral("kicked_offline"));
    co_await std::move(exiting);
}
