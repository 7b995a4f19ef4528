/*
 * Spins the event loop until the process looks idle for three turns in a row, checking network
 * requests, the global thread pool and the home start-up and catalogue counters.
 */
#include "support/leftover_work.h"

#include "commons/net/process_network.h"
#include "features/home/home_startup_guards.h"
#include "sync/home_catalogue_requests.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

namespace LeftoverWork {

bool settle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    int quietTurns = 0;
    // Three quiet turns are needed because a finishing run may post work that starts another; any
    // busy turn resets the count.
    while (quietTurns < 3) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Deferred deletions are flushed by hand, because processEvents outside a running event
        // loop does not deliver them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const HomeStartupGuards &home = HomeStartupGuards::instance();
        const bool busy = ProcessNetwork::anyRequestRunning() || QThreadPool::globalInstance()->activeThreadCount() > 0
                          || home.startupInFlight || home.worksWarmupInFlight || HomeStartupGuards::runsUnderWay() > 0
                          || HomeCatalogueRequests::pacedEmissionsUnderWay() > 0;
        quietTurns = busy ? 0 : quietTurns + 1;
        if (busy)
            QThread::msleep(1);
    }
    return true;
}

} // namespace LeftoverWork
