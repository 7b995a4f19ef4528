#pragma once

#include "commons/ui/route_observer.h"

#include <QHash>
#include <QSet>

// A screen that wants to know when another page covers its own page or leaves it again.
class RouteAware
{
public:
    virtual ~RouteAware() = default;
    // A page was pushed over this screen's page.
    virtual void didPushNext() {}
    // The page over this screen's page was popped.
    virtual void didPopNext() {}
};

// The root navigator's observer for page routes (dialogs do not cover a page).
class AppRouteObserver final : public RouteObserver
{
public:
    void subscribe(RouteAware *screen, Route *route);
    // Screens unsubscribe before they go.
    void unsubscribe(RouteAware *screen);
    bool isSubscribed(const RouteAware *screen) const;

    void didPush(Route *route, Route *previousRoute) override;
    void didPop(Route *route, Route *previousRoute) override;
    void didReplace(Route *newRoute, Route *oldRoute) override;
    void didRemove(Route *route, Route *previousRoute) override;

private:
    void forget(Route *route);
    QHash<Route *, QSet<RouteAware *>> _subscribers;
};

// Created on first use and never freed.
AppRouteObserver &appRouteObserver();
