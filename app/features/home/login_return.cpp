#include "features/home/login_return.h"

#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"

namespace {

// The page route that holds screen, or else the top page of the history.
Route *anchorOf(const QWidget *screen, const Navigator &navigator)
{
    const QList<Route *> routes = navigator.routes();
    if (Route *own = screen ? Navigator::routeOf(screen) : nullptr) {
        for (qsizetype i = routes.indexOf(own); i >= 0; --i) {
            if (routes.at(i)->isPage())
                return routes.at(i);
        }
    }
    for (qsizetype i = routes.size() - 1; i >= 0; --i) {
        if (routes.at(i)->isPage())
            return routes.at(i);
    }
    return nullptr;
}

} // namespace

bool LoginReturn::replaceWithLogin(const QWidget *screen, Navigator *navigator)
{
    if (screen && Navigator::of(screen))
        navigator = Navigator::of(screen);
    if (!navigator)
        return false;
    const RouteTarget login = ScreenTargets::login();
    Route *anchor = anchorOf(screen, *navigator);
    if (!anchor) {
        navigator->pushAndRemoveAll(login.routeName, login.build());
        return true;
    }
    // Top down, so that each dialog closes over what it was opened on.
    const QList<Route *> routes = navigator->routes();
    for (qsizetype i = routes.size() - 1; i >= 0; --i) {
        if (routes.at(i) != anchor)
            navigator->removeRoute(routes.at(i));
    }
    navigator->replace(anchor, login.routeName, login.build());
    return true;
}
