#include "commons/net/concurrency_gate.h"
#include "commons/storage/app_logger.h"
#include "commons/net/ui_relay.h"

#include <QCoreApplication>
#include <QThread>

namespace {
constexpr qint64 kSummaryIntervalMs = 30000;

// How many grants this thread is inside: a waiter on the UI thread resumes at once from the
// outermost one only, so hand-overs of requests that end at once never nest.
thread_local int tGrantDepth = 0;
// The request this thread is entering: when it takes a free slot its coroutine goes on without
// suspending at all.
thread_local const void *tEntering = nullptr;

bool onUiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

struct GrantDepth
{
    GrantDepth() { ++tGrantDepth; }
    ~GrantDepth() { --tGrantDepth; }
};
} // namespace

ConcurrencyGate::ConcurrencyGate(int maxConcurrent)
    : _maxConcurrent(maxConcurrent)
{
    _lastSummaryAt.start();
    _sinceActiveChanged.start();
}

void ConcurrencyGate::_accountBusyTimeLocked()
{
    _busySlotNs += _active * _sinceActiveChanged.nsecsElapsed();
    _sinceActiveChanged.restart();
}

void ConcurrencyGate::enter(Ticket ticket)
{
    {
        const QMutexLocker lock(&_mutex);
        if (_active >= _maxConcurrent) {
            Waiter waiter;
            waiter.ticket = std::move(ticket);
            waiter.enqueuedAt.start();
            waiter.queuePosition = int(_waiters.size()) + 1;
            _waiters.push_back(std::move(waiter));
            return;
        }
        _accountBusyTimeLocked();
        ++_active;
    }
    if (!_grant(ticket, AcquireInfo{}))
        release();
}

void ConcurrencyGate::release()
{
    // The slot passes to the oldest waiter, so active stays as it is; one that does not take it
    // passes it on in turn, in this loop rather than nested calls.
    for (;;) {
        Waiter next;
        {
            const QMutexLocker lock(&_mutex);
            if (_waiters.empty()) {
                _accountBusyTimeLocked();
                --_active;
                return;
            }
            next = std::move(_waiters.front());
            _waiters.pop_front();
        }
        const AcquireInfo info{next.enqueuedAt.nsecsElapsed() / 1000 / 1000, next.queuePosition};
        if (_grant(next.ticket, info))
            return;
    }
}

bool ConcurrencyGate::_grant(Ticket &ticket, const AcquireInfo &info)
{
    const GrantDepth depth;
    if (ticket.stillWanted && !ticket.stillWanted()) {
        ticket.withdrawn();
        return false;
    }
    _afterAcquire(info, ticket.requestId, ticket.target);
    return ticket.start();
}

ConcurrencyGate::SlotOnUiThread ConcurrencyGate::_slotOnUiThread(qint64 requestId, QString target,
                                                                 std::function<bool()> stillWanted)
{
    return SlotOnUiThread(*this, Ticket{requestId, std::move(target), {}, std::move(stillWanted), {}});
}

bool ConcurrencyGate::SlotOnUiThread::await_suspend(std::coroutine_handle<> handle)
{
    struct Decision
    {
        bool granted = false;
        bool taken = false; // decided while entering: the coroutine goes on without suspending
    };
    auto decision = std::make_shared<Decision>();
    const auto decide = [handle, decision, granted = _granted](bool holdsSlot) {
        *granted = holdsSlot;
        if (tEntering == decision.get()) {
            decision->taken = true;
            return;
        }
        // A slot given on another thread, or inside a hand-over already resuming a waiter, is
        // passed on from the event loop, ahead of ordinary queued work.
        if (onUiThread() && tGrantDepth == 1)
            handle.resume();
        else
            UiRelay::postUrgent([handle] { handle.resume(); });
    };
    Ticket ticket = std::move(_ticket);
    ticket.start = [decide] {
        decide(true);
        return true;
    };
    ticket.withdrawn = [decide] { decide(false); };
    const void *outer = std::exchange(tEntering, decision.get());
    _gate.enter(std::move(ticket));
    tEntering = outer;
    return !decision->taken;
}

void ConcurrencyGate::_afterAcquire(const AcquireInfo &info, qint64 requestId, const QString &target)
{
    QString summary;
    int active = 0;
    {
        const QMutexLocker lock(&_mutex);
        _recordWaitSampleLocked(info.waitMs);
        active = _active;
        summary = _takeSummaryLocked();
    }
    // Logged outside the lock: the logger may take its own.
    if (!summary.isEmpty())
        AppLogger::info("download", summary);
    if (info.waitMs > 0 || info.queuePosition > 0) {
        AppLogger::info("download", QStringLiteral("gate acquired request_id=%1 target=%2 wait_ms=%3 queue_len=%4 active=%5")
                                        .arg(QString::number(requestId), target, QString::number(info.waitMs), QString::number(info.queuePosition), QString::number(active)));
    }
}

QString ConcurrencyGate::_takeSummaryLocked()
{
    const qint64 elapsedMs = _lastSummaryAt.elapsed();
    if (elapsedMs < kSummaryIntervalMs)
        return {};
    const QString summary =
        QStringLiteral("gate wait_summary elapsed_ms=%1 samples=%2 lt50=%3 between50_200=%4 gt200=%5 active=%6 queue_len=%7")
            .arg(QString::number(elapsedMs), QString::number(_samples), QString::number(_lt50), QString::number(_between50_200),
                 QString::number(_gt200), QString::number(_active), QString::number(_waiters.size()));
    _lastSummaryAt.restart();
    _samples = _lt50 = _between50_200 = _gt200 = 0;
    return summary;
}

void ConcurrencyGate::recordWaitSample(qint64 ms)
{
    const QMutexLocker lock(&_mutex);
    _recordWaitSampleLocked(ms);
}

void ConcurrencyGate::_recordWaitSampleLocked(qint64 ms)
{
    ++_samples;
    if (ms < 50)
        ++_lt50;
    else if (ms <= 200)
        ++_between50_200;
    else
        ++_gt200;
}

ConcurrencyGate::Stats ConcurrencyGate::stats() const
{
    const QMutexLocker lock(&_mutex);
    const qint64 busyNs = _busySlotNs + _active * _sinceActiveChanged.nsecsElapsed();
    return Stats{_maxConcurrent, _active, int(_waiters.size()), _samples, _lt50, _between50_200, _gt200, busyNs / 1000000};
}
