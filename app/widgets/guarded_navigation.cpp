/*
 * Implements a per-bar guard. tryBegin accepts a navigation only when none is running and the
 * minimum gap since the last accepted one has passed, and run wraps each navigation in start and
 * end log lines. The state lives in a shared_ptr, so a running navigation coroutine keeps it
 * alive, and still releases the busy flag, after the GuardedNavigation that started it is
 * destroyed. Time comes from a static monotonic timer, or from a clock that tests install.
 */
#include "widgets/guarded_navigation.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/navigator.h"
#include "provider/home_return.h"
#include "widgets/download_activity_set.h"

#include <QPointer>
#include <QWidget>
#include <limits>

namespace {

const QString kTag = QStringLiteral("nav");

// Empty unless tests install a clock; now() checks it on every call.
std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

// Clears the busy flag on every way out of a navigation.
struct BusyRelease
{
    std::function<void()> release;
    // Runs its function in the destructor, so the flag is released whether navigate finishes or
    // the coroutine frame is destroyed early.
    ~BusyRelease() { release(); }
};

} // namespace

struct GuardedNavigation::State
{
    DownloadActivitySet *downloads;
    bool busy = false;
    // No navigation yet: the first tap is never inside a gap.
    qint64 lastAccepted = std::numeric_limits<qint64>::min() / 2;
};

GuardedNavigation::GuardedNavigation(DownloadActivitySet &downloads)
    : _state(std::make_shared<State>(State{&downloads}))
{
}

void GuardedNavigation::setClockForTests(std::function<qint64()> clock) { testClock() = std::move(clock); }

qint64 GuardedNavigation::now()
{
    if (testClock())
        return testClock()();
    // The timer starts on the first call, so values count milliseconds from then; only differences
    // between them are used.
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

QString GuardedNavigation::routeName(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("unmounted");
    const Route *route = Navigator::routeOf(widget);
    if (!route)
        return QStringLiteral("unknown");
    if (!route->name().isEmpty())
        return route->name();
    return route->isPage() ? QStringLiteral("PageRoute") : QStringLiteral("DialogRoute");
}

int GuardedNavigation::routeDepthEstimate(const QWidget *widget)
{
    if (!widget)
        return -1;
    const Navigator *navigator = Navigator::of(widget);
    // This only tells whether a back step exists, so any deeper stack also reports 2.
    return navigator && navigator->canPop() ? 2 : 1;
}

bool GuardedNavigation::tryBegin(int gapMs)
{
    const qint64 t = now();
    // With push's 250 ms gap: after an accept at t=1000, a tap at t=1200 gives 200 < 250 and is
    // refused, while one at t=1250 is accepted. Starting lastAccepted at half the minimum keeps
    // the subtraction from overflowing.
    if (_state->busy || t - _state->lastAccepted < gapMs)
        return false;
    _state->lastAccepted = t;
    _state->busy = true;
    return true;
}

void GuardedNavigation::end() { _state->busy = false; }
bool GuardedNavigation::isBusy() const { return _state->busy; }
int GuardedNavigation::downloadActive() const { return _state->downloads->size(); }

QCoro::Task<> GuardedNavigation::push(QWidget *context, RouteTarget target)
{
    const QString action = QStringLiteral("push:") + target.typeName;
    QPointer<QWidget> mounted(context);
    // The lambda captures a QPointer, so if context is destroyed before it runs, no navigator is
    // found and nothing is pushed.
    auto navigate = [mounted, target]() -> QCoro::Task<> {
        Navigator *navigator = mounted ? Navigator::of(mounted) : nullptr;
        if (!navigator)
            co_return;
        // Awaiting popped keeps the guard busy for as long as the pushed screen stays open, so the
        // bar cannot push another screen over it.
        QPointer<Route> route = navigator->push(target.routeName, target.build());
        if (route)
            co_await route->popped();
    };
    co_await run(context, action, pushGapMs, navigate);
}

QCoro::Task<> GuardedNavigation::popOrReplace(QWidget *context, RouteTarget target)
{
    const QString action = QStringLiteral("pop_or_replace:") + target.typeName;
    QPointer<QWidget> mounted(context);
    auto navigate = [mounted, target]() -> QCoro::Task<> {
        if (!mounted)
            co_return;
        co_await HomeReturn::popOrReplaceWith(mounted, target);
    };
    co_await run(context, action, popOrReplaceGapMs, navigate);
}

QCoro::Task<> GuardedNavigation::run(QWidget *context, QString action, int gapMs,
                                     std::function<QCoro::Task<>()> navigate)
{
    // The bar may be gone before the navigation ends; only the shared state is used after it.
    std::shared_ptr<State> state = _state;
    if (!tryBegin(gapMs))
        co_return;
    QElapsedTimer watch;
    watch.start();
    const QString route = routeName(context);
    const int depth = routeDepthEstimate(context);
    AppLogger::info(kTag, "nav_start action=" + action + " route=" + route + " depth_est=" + QString::number(depth)
                              + " download_active=" + QString::number(state->downloads->size()));
    // watch is captured by reference; it is declared before release, so it is still alive when
    // release's destructor runs.
    BusyRelease release{[state, action, route, depth, &watch] {
        AppLogger::info(kTag, "nav_end action=" + action + " elapsed_ms=" + QString::number(watch.elapsed())
                                  + " route_at_start=" + route + " depth_at_start=" + QString::number(depth)
                                  + " download_active=" + QString::number(state->downloads->size()));
        state->busy = false;
    }};
    co_await navigate();
}
