#pragma once

#include <coroutine>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <deque>
#include <qcoro/qcorotask.h>

// Bounds how many transfers run at once. Requests that find every slot taken wait in strict
// arrival order; a freed slot goes straight to the oldest waiter, on the thread that frees it:
// a transfer thread that ends a transfer starts the next one itself, without waiting for the UI
// thread in between. Safe to use from any thread.
class ConcurrencyGate final
{
public:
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
    // A request for a slot. Once the slot is its turn, on the thread that gives it (the one that
    // enters the request when a slot is free, else the one whose release passes its slot on),
    // stillWanted (when set) is asked first: should it say no, withdrawn runs instead and the slot
    // passes straight on; a withdrawn request logs no acquisition and adds no wait sample. Else
    // start runs and says whether it took the slot: false when the request ended at once, and
    // the slot passes on. A request that took its slot gives it back with release(). The
    // callables run outside the gate's lock and must be safe on any thread that gives slots.
    struct Ticket
    {
        qint64 requestId = 0;
        QString target;
        std::function<bool()> start;
        std::function<bool()> stillWanted;
        std::function<void()> withdrawn;
    };

    explicit ConcurrencyGate(int maxConcurrent = 4);

    // Takes a free slot at once, or queues the request behind those already waiting.
    void enter(Ticket ticket);
    // Gives a slot back: the oldest waiter still wanted takes it, on this thread.
    void release();

    // For work on the UI thread: waits for a slot, runs task (a callable giving a QCoro::Task),
    // frees the slot however the task ends and gives the task's result.
    template<typename Fn>
    auto run(Fn task, qint64 requestId, QString target) -> decltype(task())
    {
        co_await _slotOnUiThread(requestId, std::move(target), {});
        const SlotRelease release{this};
        co_return co_await task();
    }
    // The same for a request its caller may give up while it waits: should stillWanted() say no
    // once the slot is its turn, the slot passes straight on and the request gives withdrawn()
    // (a callable giving the task's result value) instead of running task.
    template<typename Fn, typename Wanted, typename Withdrawn>
    auto run(Fn task, qint64 requestId, QString target, Wanted stillWanted, Withdrawn withdrawn) -> decltype(task())
    {
        if (!co_await _slotOnUiThread(requestId, std::move(target), std::move(stillWanted)))
            co_return withdrawn();
        const SlotRelease release{this};
        co_return co_await task();
    }

    void recordWaitSample(qint64 ms);
    Stats stats() const;

private:
    struct AcquireInfo
    {
        qint64 waitMs = 0;     // 0 when a slot was free
        int queuePosition = 0; // 1-based place in the queue on arrival, 0 when a slot was free
    };
    struct Waiter
    {
        Ticket ticket;
        QElapsedTimer enqueuedAt;
        int queuePosition = 0;
    };
    struct SlotRelease
    {
        ConcurrencyGate *gate;
        ~SlotRelease() { gate->release(); }
    };
    class SlotOnUiThread;

    // Resumes the awaiting coroutine on the UI thread with true once it holds a slot, false when
    // it was withdrawn.
    SlotOnUiThread _slotOnUiThread(qint64 requestId, QString target, std::function<bool()> stillWanted);
    // Gives the slot just taken for ticket to it; true when its request holds the slot now.
    bool _grant(Ticket &ticket, const AcquireInfo &info);
    void _afterAcquire(const AcquireInfo &info, qint64 requestId, const QString &target);
    void _recordWaitSampleLocked(qint64 ms);
    // The wait summary when its interval has passed (the counts start again), else empty.
    QString _takeSummaryLocked();
    void _accountBusyTimeLocked();

    mutable QMutex _mutex;
    const int _maxConcurrent;
    int _active = 0;
    QElapsedTimer _sinceActiveChanged;
    qint64 _busySlotNs = 0;
    std::deque<Waiter> _waiters;
    QElapsedTimer _lastSummaryAt;
    int _samples = 0;
    int _lt50 = 0;
    int _between50_200 = 0;
    int _gt200 = 0;
};

// Suspends a coroutine on the UI thread until its request holds a slot or was withdrawn.
class ConcurrencyGate::SlotOnUiThread
{
public:
    SlotOnUiThread(ConcurrencyGate &gate, Ticket ticket) : _gate(gate), _ticket(std::move(ticket)) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const { return *_granted; }

private:
    ConcurrencyGate &_gate;
    Ticket _ticket;
    // Written by the thread that gives the slot before the coroutine resumes, read after.
    std::shared_ptr<bool> _granted = std::make_shared<bool>(false);
};
