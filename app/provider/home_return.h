#pragma once

#include "commons/ui/home_route_guard.h"

#include <QVariantMap>
#include <qcoro/qcorotask.h>

class QWidget;

// The back steps toward the home screen go through the home route guard, which replaces a screen
// that has nothing below it. A replaced screen is known to the talk only through the shared route
// name, so a step that lands on Home that way records "home" there, as every other jump records
// its target.
class HomeReturn final
{
public:
    HomeReturn() = delete;

    // The route guard's pop-or-replace, recording "home" first when target is the home screen.
    static QCoro::Task<> popOrReplaceWith(QWidget *context, RouteTarget target, QVariantMap arguments = {});
    // Records "home" unless context's navigator will pop back to the page below instead (the
    // talk hears of that page from the navigator) or context is on no navigator (nothing moves).
    static void recordRoute(const QWidget *context);
};
