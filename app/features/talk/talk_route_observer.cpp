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
    // The page under a closed dialog was never left: its stay, and the work it shows, go on.
    if (!route || !route->isPage())
        return;
    emitRoute(previousRoute);
}

void TalkRouteObserver::emitRoute(Route *route)
{
    if (!route || !route->isPage() || !_callback)
        return;
    const QString name = TalkPageLabel::pageRouteOf(route->name());
    if (name.isEmpty())
        return;
    _callback(name, TalkPageLabel::fromRouteName(name));
}

RouteObserver *talkRouteObserver()
{
    static TalkRouteObserver observer([](const QString &name, const QString &label) { TalkEvents::page(label, name); });
    return &observer;
}
