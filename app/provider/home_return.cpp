/*
 * Wraps the route guard's pop-or-replace so that a step to the home target first records "home" as
 * the shared route name, but only when the navigator has nothing below to pop back to.
 */
#include "provider/home_return.h"

#include "commons/ui/navigator.h"
#include "provider/common_datas.h"

QCoro::Task<> HomeReturn::popOrReplaceWith(QWidget *context, RouteTarget target, QVariantMap arguments)
{
    // Runs before the guard moves anything, while canPop still describes the stack as it was
    // before the step.
    if (target.isHome())
        recordRoute(context);
    QCoro::Task<> going = HomeRouteGuard::popOrReplaceWith(context, std::move(target), std::move(arguments));
    co_await std::move(going);
}

void HomeReturn::recordRoute(const QWidget *context)
{
    const Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator || navigator->canPop())
        return;
    commonDatas::instance().changeRouteName(QStringLiteral("home"));
}
