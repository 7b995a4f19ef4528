#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

// A one-shot result that any number of coroutines can co_await: the first complete() stores the
// value and wakes every waiter. Waiters resume from the event loop, never inside complete(), so
// the completing coroutine finishes its own step first. Hold it through a shared_ptr; waiters
// keep it alive until they have resumed.
template<typename T>
class AsyncCompleter final : public std::enable_shared_from_this<AsyncCompleter<T>>
{
public:
    static std::shared_ptr<AsyncCompleter> create() { return std::shared_ptr<AsyncCompleter>(new AsyncCompleter()); }

    bool isCompleted() const { return _value.has_value(); }

    void complete(T value)
    {
        if (_value)
            return;
        _value = std::move(value);
        auto waiters = std::move(_waiters);
        _waiters.clear();
        auto self = this->shared_from_this();
        for (std::coroutine_handle<> handle : waiters) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, handle] { handle.resume(); },
                                      Qt::QueuedConnection);
        }
    }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<AsyncCompleter> completer) : _completer(std::move(completer)) {}
        bool await_ready() const noexcept { return _completer->isCompleted(); }
        void await_suspend(std::coroutine_handle<> handle) { _completer->_waiters.push_back(handle); }
        T await_resume() const { return *_completer->_value; }

    private:
        std::shared_ptr<AsyncCompleter> _completer;
    };

    // co_await completer->wait();
    Awaiter wait() { return Awaiter(this->shared_from_this()); }

private:
    AsyncCompleter() = default;
    std::optional<T> _value;
    std::vector<std::coroutine_handle<>> _waiters;
};

// The completer's value, or nullopt once limitMs passes first. The work that completes it goes on
// either way, and can still be waited for afterwards.
template<typename T>
QCoro::Task<std::optional<T>> waitAtMost(std::shared_ptr<AsyncCompleter<T>> completer, int limitMs)
{
    if (completer->isCompleted()) {
        auto ready = completer->wait();
        T value = co_await ready;
        co_return value;
    }
    auto outcome = AsyncCompleter<std::optional<T>>::create();
    QTimer::singleShot(std::max(0, limitMs), QCoreApplication::instance(), [outcome] { outcome->complete(std::nullopt); });
    auto relay = [](std::shared_ptr<AsyncCompleter<T>> source,
                    std::shared_ptr<AsyncCompleter<std::optional<T>>> target) -> QCoro::Task<> {
        auto waiting = source->wait();
        T value = co_await waiting;
        target->complete(std::move(value));
    };
    relay(completer, outcome); // not waited for: the limit may win
    auto waiting = outcome->wait();
    std::optional<T> value = co_await waiting;
    co_return value;
}
