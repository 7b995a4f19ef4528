#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

// The screen to show when a back step finds nothing to pop.
struct RouteTarget
{
    QString typeName;  // the screen's class name as logged, "Home" for the home screen
    QString routeName; // the name of the new route
    std::function<QWidget *()> build;

    bool isHome() const { return typeName == QLatin1String("Home"); }
};

// The back step of the back buttons and of the function panel's home action.
class HomeRouteGuard final
{
public:
    HomeRouteGuard() = delete;

    // Pops the screen above context's when there is one, else replaces the current screen by
    // target, whose route gets arguments; never runs two home navigations at once.
    static QCoro::Task<> popOrReplaceWith(QWidget *context, RouteTarget target, QVariantMap arguments = {});
    static bool shouldSkipRedundantHomeReplace(QWidget *context);
    static bool homeNavigationInFlight();
};
