/*
 * A process-wide event bus that keeps listeners per event name and calls them synchronously in
 * emit(). Each listener sits in a shared entry whose removed flag is shared with any snapshot an
 * emit is iterating, so off() can silence a listener mid-emit without disturbing the loop.
 * callListener times each call, catches every exception, and logs either a failure or a slow call
 * under "bus" with the event, index, total, id and elapsed time.
 */
#include "commons/event_bus.h"

#include "commons/storage/app_logger.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>

namespace {

constexpr qint64 kSlowListenerMs = 120;
const QString kTagBus = QStringLiteral("bus");

QString listenerFields(const QString &name, int index, int total, quint64 id, qint64 elapsedMs)
{
    return "event=" + (name.isNull() ? QStringLiteral("null") : name) + " index=" + QString::number(index)
           + " total=" + QString::number(total) + " listener_id=" + QString::number(id) + " elapsed_ms="
           + QString::number(elapsedMs);
}

} // namespace

EventBus &EventBus::instance()
{
    // Allocated once and never deleted, so the bus stays usable during static destruction.
    static EventBus *bus = new EventBus();
    return *bus;
}

EventBus::ListenerId EventBus::on(const QString &name, Listener listener)
{
    // Ids start at 1 and only grow, so an id is never reused within the process.
    const ListenerId id = _nextId++;
    // Held through shared_ptr so that the copies taken by emit share the removed flag that off()
    // sets.
    _listeners[name].push_back(std::make_shared<Entry>(Entry{id, std::move(listener)}));
    return id;
}

void EventBus::emit(const QString &name, const Json &payload)
{
    const auto it = _listeners.find(name);
    if (it == _listeners.end())
        return;
    // A snapshot: listeners added during this emit are not called, and removals during it do
    // not shift the indices of the calls still due.
    const std::vector<EntryPtr> snapshot = it->second;
    const int total = int(snapshot.size());
    // Running from the end calls the newest registration first; the index logged is the position
    // in the snapshot, so with three listeners the calls log indices 2, 1 and 0.
    for (int i = total - 1; i >= 0; --i) {
        if (!snapshot[i]->removed)
            callListener(name, *snapshot[i], payload, i, total);
    }
}

void EventBus::callListener(const QString &name, const Entry &entry, const Json &payload, int index, int total)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Starts as true so that only a normal return from the listener clears it, whichever catch
    // runs.
    bool failed = true;
    QString failure;
    try {
        entry.listener(payload);
        failed = false;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    const qint64 elapsedMs = stopwatch.elapsed();
    // A failed call is reported only as a failure, never also as slow.
    if (failed) {
        // C++ offers no portable stack trace of a caught exception.
        AppLogger::error(kTagBus, "listener_failed " + listenerFields(name, index, total, entry.id, elapsedMs)
                                      + " error=" + failure + " stack=-");
        return;
    }
    // Inclusive threshold: a call of exactly 120 ms is logged as slow.
    if (elapsedMs >= kSlowListenerMs)
        AppLogger::warn(kTagBus, "listener_slow " + listenerFields(name, index, total, entry.id, elapsedMs));
}

void EventBus::off(const QString &name, ListenerId id)
{
    const auto it = _listeners.find(name);
    if (it == _listeners.end())
        return;
    auto &entries = it->second;
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const EntryPtr &e) { return e->id == id; });
    if (found == entries.end())
        return;
    (*found)->removed = true;
    entries.erase(found);
    // Dropping the empty name keeps emit's lookup missing and listenerCount at 0.
    if (entries.empty())
        _listeners.erase(it);
}

std::size_t EventBus::listenerCount(const QString &name) const
{
    const auto it = _listeners.find(name);
    return it == _listeners.end() ? 0 : it->second.size();
}

void EventBus::off(const QString &name)
{
    const auto it = _listeners.find(name);
    if (it == _listeners.end())
        return;
    // Every entry is flagged first, for the same reason as in the single-listener off().
    for (const EntryPtr &entry : it->second)
        entry->removed = true;
    _listeners.erase(it);
}
