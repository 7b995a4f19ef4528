#pragma once

class RouteObserver;

// The route observer that reports page changes to a running talk; null until talk sessions exist.
RouteObserver *talkRouteObserver();
