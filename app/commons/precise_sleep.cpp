/*
 * Suspends the coroutine for ms milliseconds on a single-shot precise timer.
 */
#include "commons/precise_sleep.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

QCoro::Task<> preciseSleep(int ms)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}
