#pragma once

#include "commons/json_util.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The one process-wide publish/subscribe channel, used from the UI thread only. Listeners run
// synchronously inside emit(), newest registration first; a listener that throws or takes
// 120 ms or more is logged under "bus" and never disturbs the emitter or the other listeners.
class EventBus final
{
public:
    using Listener = std::function<void(const Json &payload)>;
    using ListenerId = quint64;

    static EventBus &instance();

    // Returns the id that off() takes (the listener's identity).
    ListenerId on(const QString &name, Listener listener);
    void emit(const QString &name, const Json &payload = Json());
    // A listener removed while an emit is running is not called by it any more: its owner may
    // already be gone.
    void off(const QString &name, ListenerId id);
    void off(const QString &name);
    // How many listeners name has; lets owners check that theirs went with them.
    std::size_t listenerCount(const QString &name) const;

    EventBus(const EventBus &) = delete;
    EventBus &operator=(const EventBus &) = delete;

private:
    EventBus() = default;
    struct Entry
    {
        ListenerId id;
        Listener listener;
        bool removed = false;
    };
    using EntryPtr = std::shared_ptr<Entry>;

    void callListener(const QString &name, const Entry &entry, const Json &payload, int index, int total);

    std::map<QString, std::vector<EntryPtr>> _listeners;
    ListenerId _nextId = 1;
};

inline EventBus &bus() { return EventBus::instance(); }
