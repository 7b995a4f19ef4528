#pragma once

class Route;

// Told of every change of a navigator's history, after the change. previousRoute is the route
// that is (or was) directly below; it may be null.
class RouteObserver
{
public:
    virtual ~RouteObserver() = default;
    virtual void didPush(Route *route, Route *previousRoute) { (void)route, (void)previousRoute; }
    virtual void didPop(Route *route, Route *previousRoute) { (void)route, (void)previousRoute; }
    virtual void didReplace(Route *newRoute, Route *oldRoute) { (void)newRoute, (void)oldRoute; }
    virtual void didRemove(Route *route, Route *previousRoute) { (void)route, (void)previousRoute; }
};
