#pragma once

#include "commons/ui/route_observer.h"

#include <QString>
#include <functional>

// Reports named routes pushed onto the navigator, and the route that becomes current when one is
// popped, with their page labels. Replacements and removals are not reported.
class TalkRouteObserver final : public RouteObserver
{
public:
    using Callback = std::function<void(const QString &routeName, const QString &pageLabel)>;
    explicit TalkRouteObserver(Callback callback) : _callback(std::move(callback)) {}

    void didPush(Route *route, Route *previousRoute) override;
    void didPop(Route *route, Route *previousRoute) override;

private:
    void emitRoute(Route *route);
    Callback _callback;
};

// The application's one instance, reporting through TalkEvents::page.
RouteObserver *talkRouteObserver();
