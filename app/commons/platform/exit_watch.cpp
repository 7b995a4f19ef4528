#include "commons/platform/exit_watch.h"

#include "commons/storage/app_logger.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// "diag" lines reach the mirror log before the call returns: the stall line is on disk even
// when the logger's own writer is what the exit waits for.
const QString kTag = QStringLiteral("diag");
constexpr auto kLastWriteGrace = std::chrono::milliseconds(300);

using Clock = std::chrono::steady_clock;

// Shared with the watch thread, which outlives every static of the program: deliberately leaked.
struct WatchState
{
    std::mutex mutex;
    std::condition_variable moved;
    bool enabled = false;
    bool begun = false;
    QString reason;
    QString step = QStringLiteral("event_loop");
    Clock::time_point start;
    Clock::time_point deadline;
    std::function<void()> end = [] { std::_Exit(0); };
};

WatchState &state()
{
    static WatchState *watch = new WatchState();
    return *watch;
}

void watch()
{
    WatchState &s = state();
    std::unique_lock lock(s.mutex);
    while (Clock::now() < s.deadline)
        s.moved.wait_until(lock, s.deadline);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.start).count();
    const QString line = QStringLiteral("exit_stalled step=%1 waited_ms=%2 reason=%3").arg(s.step).arg(waited).arg(s.reason);
    std::function<void()> end = s.end;
    lock.unlock();
    AppLogger::warn(kTag, line);
    // The shop folder's log is written by the logger's thread: a moment for it, when it still runs.
    std::this_thread::sleep_for(kLastWriteGrace);
    end();
}

} // namespace

void ExitWatch::begin(const QString &reason, std::chrono::milliseconds limit)
{
    WatchState &s = state();
    bool first = false;
    {
        const std::lock_guard lock(s.mutex);
        const Clock::time_point deadline = Clock::now() + limit;
        if (!s.enabled)
            return;
        if (!s.begun) {
            s.begun = true;
            first = true;
            s.reason = reason;
            s.start = Clock::now();
            s.deadline = deadline;
        } else if (deadline > s.deadline) {
            // The exit keeps its first reason; a later step may only give it more time.
            s.deadline = deadline;
        } else {
            return;
        }
    }
    if (first) {
        AppLogger::info(kTag, QStringLiteral("exit_begin reason=%1 limit_ms=%2").arg(reason).arg(limit.count()));
        std::thread(watch).detach();
        // The statics' teardown is the last step; it cannot log, only be named in a stall line.
        std::atexit([] {
            const std::lock_guard lock(state().mutex);
            state().step = QStringLiteral("static_teardown");
        });
    } else {
        s.moved.notify_all();
    }
}

void ExitWatch::enable()
{
    const std::lock_guard lock(state().mutex);
    state().enabled = true;
}

void ExitWatch::waitingFor(const QString &step)
{
    WatchState &s = state();
    {
        const std::lock_guard lock(s.mutex);
        if (!s.begun || s.step == step)
            return;
        s.step = step;
    }
    AppLogger::info(kTag, QStringLiteral("exit_wait step=") + step);
}

bool ExitWatch::hasBegun()
{
    const std::lock_guard lock(state().mutex);
    return state().begun;
}

QString ExitWatch::currentStep()
{
    const std::lock_guard lock(state().mutex);
    return state().step;
}

void ExitWatch::setEndForTests(std::function<void()> end)
{
    const std::lock_guard lock(state().mutex);
    state().end = std::move(end);
}
