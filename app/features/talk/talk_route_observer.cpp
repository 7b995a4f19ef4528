#include "features/talk/talk_route_observer.h"

#include "commons/ui/route.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_page_label.h"

void TalkRouteObserver::didPush(Route *route, Route *previousRoute)
{
    Q_UNUSED(previousRoute);
    emitRoute(route);
}

void TalkRouteObserver::didPop(Route *route, Route *previousRoute)
{
    Q_UNUSED(route);
    emitRoute(previousRoute);
}

void TalkRouteObserver::emitRoute(Route *route)
{
    if (!route || route->name().isEmpty() || !_callback)
        return;
    _callback(route->name(), TalkPageLabel::fromRouteName(route->name()));
}

RouteObserver *talkRouteObserver()
{
    static TalkRouteObserver observer([](const QString &name, const QString &label) { TalkEvents::page(label, name); });
    return &observer;
}
