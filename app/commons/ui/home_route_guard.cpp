/*
 * Runs a back step as a coroutine. It pops the screen above the context when the navigator can;
 * otherwise it replaces the current screen with the target, logging each phase with the elapsed
 * milliseconds. A process-wide flag, set only for home targets and cleared by HomeFlagClaim when
 * the coroutine frame ends, makes a second home navigation started meanwhile return at once. A
 * QPointer to the context is checked after each step that may delete it.
 */
#include "commons/ui/home_route_guard.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/navigator.h"

#include <QElapsedTimer>
#include <QPointer>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace {

const QString tag = QStringLiteral("nav");
bool g_homeNavigationInFlight = false;


// Clears the in-flight flag on every way out of the call that set it.
struct HomeFlagClaim
{
    bool claimed = false;
    ~HomeFlagClaim()
    {
        if (claimed)
            g_homeNavigationInFlight = false;
    }
};

bool liesInsideHome(const QWidget *widget)
{
    // Walks from the widget up through its parents and matches by class name, so a subclass of
    // Home also counts.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->inherits("Home"))
            return true;
    }
    return false;
}

} // namespace

bool HomeRouteGuard::homeNavigationInFlight() { return g_homeNavigationInFlight; }

// A null context counts as already home, so the replace is skipped. A navigator that can pop never
// skips; otherwise the replace is skipped only when the context sits inside a Home widget.
bool HomeRouteGuard::shouldSkipRedundantHomeReplace(QWidget *context)
{
    if (!context)
        return true;
    const Navigator *navigator = Navigator::of(context);
    if (navigator && navigator->canPop())
        return false;
    return liesInsideHome(context);
}

QCoro::Task<> HomeRouteGuard::popOrReplaceWith(QWidget *context, RouteTarget target, QVariantMap arguments)
{
    QPointer<QWidget> mounted(context);
    if (!mounted)
        co_return;
    QElapsedTimer clock;
    clock.start();
    const QString t = target.typeName;
    const auto elapsed = [&clock] { return QString::number(clock.elapsed()); };

    const bool toHome = target.isHome();
    if (toHome && g_homeNavigationInFlight) {
        AppLogger::info(tag, "nav_guard_skip target=" + t + " reason=in_flight elapsed_ms=" + elapsed());
        AppLogger::info(tag, QStringLiteral("nav_skip reason=home_nav_in_flight"));
        co_return;
    }
    // Declared before the flag is set, so every co_return below, including the aborts, clears it
    // again.
    HomeFlagClaim claim;
    if (toHome) {
        g_homeNavigationInFlight = true;
        claim.claimed = true;
    }

    QPointer<Navigator> navigator = Navigator::of(mounted);
    AppLogger::info(tag, "nav_guard_start target=" + t + " to_home=" + logFlag(toHome)
                             + " can_pop=" + logFlag(navigator && navigator->canPop()));

    // maybePop may remove and delete the screen holding the context, which is why mounted is
    // checked straight after.
    const bool popped = navigator && navigator->maybePop();
    if (!mounted) {
        AppLogger::info(tag, "nav_guard_abort target=" + t + " phase=after_maybe_pop reason=unmounted elapsed_ms=" + elapsed());
        co_return;
    }
    AppLogger::info(tag, "nav_guard_maybe_pop target=" + t + " popped=" + logFlag(popped) + " elapsed_ms=" + elapsed());
    if (popped) {
        AppLogger::info(tag, "nav_guard_done target=" + t + " outcome=maybe_popped elapsed_ms=" + elapsed());
        co_return;
    }

    if (toHome && shouldSkipRedundantHomeReplace(mounted)) {
        AppLogger::info(tag, QStringLiteral("nav_skip reason=already_on_home"));
        AppLogger::info(tag, "nav_guard_done target=" + t + " outcome=skip_already_root_home elapsed_ms=" + elapsed());
        co_return;
    }

    if (!mounted || !navigator) {
        AppLogger::info(tag, "nav_guard_abort target=" + t + " phase=before_push_replacement reason=unmounted elapsed_ms=" + elapsed());
        co_return;
    }

    navigator->pushReplacement(target.routeName, target.build(), arguments);
    // Let the new screen reach the window before the navigation counts as done.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    AppLogger::info(tag, "nav_guard_done target=" + t + " outcome=push_replacement elapsed_ms=" + elapsed());
}
