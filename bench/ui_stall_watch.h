#pragma once

#include "bench_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

// The longest time between two ticks of a 2 ms timer on the UI thread while it lives: how long
// the event loop was kept from running by the work under measure.
class UiStallWatch
{
public:
    UiStallWatch()
    {
        _timer.setInterval(2);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _longestMs = std::max(_longestMs, double(now - _last) / 1e6);
            _last = now;
        });
        _clock.start();
        _last = _clock.nsecsElapsed();
        _timer.start();
    }
    double longestMs() const { return _longestMs; }

    // Runs the event loop until done() holds; the seconds it took.
    static double spin(const std::function<bool()> &done) { return bench::runUntil(done); }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    double _longestMs = 0;
};
