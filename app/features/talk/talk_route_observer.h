#pragma once

#include "commons/ui/route_observer.h"

#include <QString>
#include <functional>

// Reports pages pushed onto the navigator, and the page that becomes current when one is popped,
// under the talk's route names and page labels. Dialogs are no pages: opening or closing one
// leaves the page below it current. Pages the talk has no label for, replacements and removals
// are not reported.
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
