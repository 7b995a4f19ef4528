/*
 * Returns null on every call, so no route changes are observed.
 */
#include "talk/talk_route_observer.h"

RouteObserver *talkRouteObserver()
{
    return nullptr;
}
