#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

// The worst lateness of a 10 ms timer on the UI thread from start() on: how long past its due
// time the event loop was kept from running by the work under measure.
struct UiLatenessWatch
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worstMs = 0;
    void start()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            worstMs = std::max(worstMs, now - last - 10);
            last = now;
        });
        clock.start();
        timer.start();
    }
};
