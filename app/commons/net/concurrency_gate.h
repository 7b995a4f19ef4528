#pragma once

#include <coroutine>
#include <memory>

#include <QElapsedTimer>
#include <QString>
#include <deque>
#include <qcoro/qcorotask.h>

// Bounds how many transfers run at once. Requests that find every slot taken wait in strict
// arrival order; a freed slot goes straight to the oldest waiter. Lives on the UI thread only.
class ConcurrencyGate final
{
public:
    struct AcquireInfo
    {
        qint64 waitMs = 0;     // 0 when a slot was free
        int queuePosition = 0; // 1-based place in the queue on arrival, 0 when a slot was free
    };
    struct Stats
    {
        int maxConcurrent = 0;
        int active = 0;
        int queued = 0;
        // Since the last wait summary: acquisitions and how long they waited.
        int samples = 0;
        int lt50 = 0;
        int between50_200 = 0;
        int gt200 = 0;
        // Slot-milliseconds spent holding a slot since the gate was made: divided by the
        // wall time and the slot count it tells how busy the slots were.
        qint64 busySlotMs = 0;
    };

    explicit ConcurrencyGate(int maxConcurrent = 4);

    // Waits for a slot, runs task (a callable giving a QCoro::Task), frees the slot however the
    // task ends and gives the task's result.
    template<typename Fn>
    auto run(Fn task, qint64 requestId, QString target) -> decltype(task())
    {
        const AcquireInfo info = co_await _acquire();
        _afterAcquire(info, requestId, target);
        const SlotRelease release{this};
        co_return co_await task();
    }
    // The same for a request its caller may give up while it waits: should stillWanted() say no
    // once the slot is its turn, the slot passes straight on and the request gives withdrawn()
    // (a callable giving the task's result value) instead of running task. A withdrawn request
    // logs no acquisition and adds no wait sample.
    template<typename Fn, typename Wanted, typename Withdrawn>
    auto run(Fn task, qint64 requestId, QString target, Wanted stillWanted, Withdrawn withdrawn) -> decltype(task())
    {
        const AcquireInfo info = co_await _acquire();
        if (!stillWanted()) {
            _release();
            co_return withdrawn();
        }
        _afterAcquire(info, requestId, target);
        const SlotRelease release{this};
        co_return co_await task();
    }

    void recordWaitSample(qint64 ms);
    Stats stats() const;

private:
    // A queued request: resumed with its slot by the release that hands the slot over.
    struct Waiter
    {
        std::coroutine_handle<> handle;
        std::shared_ptr<AcquireInfo> granted; // filled in by that release
        QElapsedTimer enqueuedAt;
        int queuePosition = 0;
    };
    class WaitForSlot;
    struct SlotRelease
    {
        ConcurrencyGate *gate;
        ~SlotRelease() { gate->_release(); }
    };

    QCoro::Task<AcquireInfo> _acquire();
    void _release();
    void _afterAcquire(const AcquireInfo &info, qint64 requestId, const QString &target);
    void _maybeLogSummary();
    void _accountBusyTime();

    int _maxConcurrent;
    int _active = 0;
    QElapsedTimer _sinceActiveChanged;
    qint64 _busySlotNs = 0;
    std::deque<Waiter> _waiters;
    bool _handingOver = false; // a release is running the waiter it handed its slot to
    QElapsedTimer _lastSummaryAt;
    int _samples = 0;
    int _lt50 = 0;
    int _between50_200 = 0;
    int _gt200 = 0;
};
