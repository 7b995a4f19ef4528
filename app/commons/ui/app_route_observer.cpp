/*
 * Keeps the subscribed screens of each page route, tells them when a page is pushed over or popped
 * off that route, and drops a route's screens once it is popped, replaced or removed; only
 * page-to-page moves notify.
 */
#include "commons/ui/app_route_observer.h"

#include "commons/ui/route.h"

namespace {

bool bothPages(const Route *route, const Route *previousRoute)
{
    return route && previousRoute && route->isPage() && previousRoute->isPage();
}

} // namespace

AppRouteObserver &appRouteObserver()
{
    // Allocated once and never deleted, so the reference stays valid.
    static AppRouteObserver *observer = new AppRouteObserver();
    return *observer;
}

void AppRouteObserver::subscribe(RouteAware *screen, Route *route)
{
    if (screen && route)
        _subscribers[route].insert(screen);
}

void AppRouteObserver::unsubscribe(RouteAware *screen)
{
    for (auto it = _subscribers.begin(); it != _subscribers.end();) {
        it->remove(screen);
        // Erasing an emptied set keeps no route without subscribers.
        it = it->isEmpty() ? _subscribers.erase(it) : std::next(it);
    }
}

bool AppRouteObserver::isSubscribed(const RouteAware *screen) const
{
    for (const QSet<RouteAware *> &screens : _subscribers) {
        if (screens.contains(const_cast<RouteAware *>(screen)))
            return true;
    }
    return false;
}

void AppRouteObserver::didPush(Route *route, Route *previousRoute)
{
    if (!bothPages(route, previousRoute))
        return;
    // A screen may unsubscribe another one (or itself) while being told.
    for (RouteAware *screen : _subscribers.value(previousRoute)) {
        // The loop runs over a copy from value(), so each screen is checked against the live set
        // before it is told.
        if (_subscribers.value(previousRoute).contains(screen))
            screen->didPushNext();
    }
}

void AppRouteObserver::didPop(Route *route, Route *previousRoute)
{
    if (bothPages(route, previousRoute)) {
        for (RouteAware *screen : _subscribers.value(previousRoute)) {
            if (_subscribers.value(previousRoute).contains(screen))
                screen->didPopNext();
        }
    }
    // Runs for any popped route, dialog or page alike.
    forget(route);
}

void AppRouteObserver::didReplace(Route *, Route *oldRoute) { forget(oldRoute); }

void AppRouteObserver::didRemove(Route *route, Route *) { forget(route); }

void AppRouteObserver::forget(Route *route) { _subscribers.remove(route); }
