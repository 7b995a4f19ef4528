#pragma once

#include "commons/ui/home_route_guard.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class DownloadActivitySet;
class QWidget;

// The double-tap guard of a bar's navigations (top bar, home buttons): one navigation at a time,
// and none within a minimum gap after the last accepted one; each accepted navigation writes a
// "nav_start"/"nav_end" pair under "nav" with the size of the bar's download-activity set. The
// state outlives the bar while a navigation it started is still running.
class GuardedNavigation final
{
public:
    static constexpr int pushGapMs = 250;
    static constexpr int popOrReplaceGapMs = 700;

    explicit GuardedNavigation(DownloadActivitySet &downloads);

    // The route of widget as logged: its name, else its kind, "unknown" outside any route,
    // "unmounted" for a null widget.
    static QString routeName(const QWidget *widget);
    // -1 for a null widget, 2 when its navigator can go back, else 1.
    static int routeDepthEstimate(const QWidget *widget);

    // Pushes target over context's screen and waits until it is closed again (gap 250 ms).
    QCoro::Task<> push(QWidget *context, RouteTarget target);
    // Goes back to target through the home route guard, recording a replacement by Home (gap 700 ms).
    QCoro::Task<> popOrReplace(QWidget *context, RouteTarget target);

    // For guarded actions that are not a screen change (sign-out): false when busy or within
    // gapMs of the last accepted navigation; else the action is accepted and the bar busy.
    bool tryBegin(int gapMs);
    void end();
    bool isBusy() const;
    int downloadActive() const;

    // Milliseconds of a monotonic clock; tests replace it to step time exactly. Null restores.
    static void setClockForTests(std::function<qint64()> clock);
    static qint64 now();

private:
    struct State;
    QCoro::Task<> run(QWidget *context, QString action, int gapMs, std::function<QCoro::Task<>()> navigate);

    std::shared_ptr<State> _state;
};
