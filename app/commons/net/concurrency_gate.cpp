#include "commons/net/concurrency_gate.h"
#include "commons/storage/app_logger.h"
#include "commons/net/ui_relay.h"

namespace {
constexpr qint64 kSummaryIntervalMs = 30000;
}

ConcurrencyGate::ConcurrencyGate(int maxConcurrent)
    : _maxConcurrent(maxConcurrent)
{
    _lastSummaryAt.start();
    _sinceActiveChanged.start();
}

void ConcurrencyGate::_accountBusyTime()
{
    _busySlotNs += _active * _sinceActiveChanged.nsecsElapsed();
    _sinceActiveChanged.restart();
}

// Suspends a request in the queue until a release hands it a slot.
class ConcurrencyGate::WaitForSlot
{
public:
    WaitForSlot(std::deque<Waiter> &queue, Waiter waiter) : _queue(queue), _waiter(std::move(waiter)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        _waiter.handle = handle;
        _queue.push_back(_waiter);
    }
    AcquireInfo await_resume() const { return *_waiter.granted; }

private:
    std::deque<Waiter> &_queue;
    Waiter _waiter;
};

QCoro::Task<ConcurrencyGate::AcquireInfo> ConcurrencyGate::_acquire()
{
    if (_active < _maxConcurrent) {
        _accountBusyTime();
        ++_active;
        co_return AcquireInfo{};
    }
    Waiter waiter;
    waiter.granted = std::make_shared<AcquireInfo>();
    waiter.enqueuedAt.start();
    waiter.queuePosition = int(_waiters.size()) + 1;
    WaitForSlot waiting(_waiters, std::move(waiter));
    const AcquireInfo granted = co_await waiting;
    co_return granted;
}

void ConcurrencyGate::_release()
{
    if (_waiters.empty()) {
        _accountBusyTime();
        --_active;
        return;
    }
    // The slot passes to the oldest waiter, so active stays as it is. Until the waiter runs the
    // slot carries nothing, so it runs at once, up to its first wait (its transfer handed to
    // another thread). Should that run end a request in turn, the slot it frees is handed over
    // from the event loop (ahead of ordinary queued work), so hand-overs never nest.
    Waiter next = std::move(_waiters.front());
    _waiters.pop_front();
    *next.granted = AcquireInfo{next.enqueuedAt.nsecsElapsed() / 1000 / 1000, next.queuePosition};
    if (_handingOver) {
        UiRelay::postUrgent([handle = next.handle] { handle.resume(); });
        return;
    }
    _handingOver = true;
    next.handle.resume();
    _handingOver = false;
}

void ConcurrencyGate::_afterAcquire(const AcquireInfo &info, qint64 requestId, const QString &target)
{
    recordWaitSample(info.waitMs);
    _maybeLogSummary();
    if (info.waitMs > 0 || info.queuePosition > 0) {
        AppLogger::info("download", QStringLiteral("gate acquired request_id=%1 target=%2 wait_ms=%3 queue_len=%4 active=%5")
                                        .arg(QString::number(requestId), target, QString::number(info.waitMs), QString::number(info.queuePosition), QString::number(_active)));
    }
}

void ConcurrencyGate::recordWaitSample(qint64 ms)
{
    ++_samples;
    if (ms < 50)
        ++_lt50;
    else if (ms <= 200)
        ++_between50_200;
    else
        ++_gt200;
}

void ConcurrencyGate::_maybeLogSummary()
{
    const qint64 elapsedMs = _lastSummaryAt.elapsed();
    if (elapsedMs < kSummaryIntervalMs)
        return;
    AppLogger::info("download", QStringLiteral("gate wait_summary elapsed_ms=%1 samples=%2 lt50=%3 between50_200=%4 gt200=%5 active=%6 queue_len=%7")
                                    .arg(QString::number(elapsedMs), QString::number(_samples), QString::number(_lt50), QString::number(_between50_200), QString::number(_gt200), QString::number(_active), QString::number(_waiters.size())));
    _lastSummaryAt.restart();
    _samples = _lt50 = _between50_200 = _gt200 = 0;
}

ConcurrencyGate::Stats ConcurrencyGate::stats() const
{
    const qint64 busyNs = _busySlotNs + _active * _sinceActiveChanged.nsecsElapsed();
    return Stats{_maxConcurrent, _active, int(_waiters.size()), _samples, _lt50, _between50_200, _gt200, busyNs / 1000000};
}
