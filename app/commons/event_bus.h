#pragma once

#include "commons/json_util.h"

#include <QString>
#include <functional>
#include <map>
#include <vector>

// The one process-wide publish/subscribe channel. Listeners run synchronously inside emit(),
// newest registration first.
class EventBus final
{
public:
    using Listener = std::function<void(const Json &payload)>;
    using ListenerId = quint64;

    static EventBus &instance();

    // Returns the id that off() takes (the listener's identity).
    ListenerId on(const QString &name, Listener listener);
    void emit(const QString &name, const Json &payload = Json());
    void off(const QString &name, ListenerId id);
    void off(const QString &name);

    EventBus(const EventBus &) = delete;
    EventBus &operator=(const EventBus &) = delete;

private:
    EventBus() = default;
    struct Entry
    {
        ListenerId id;
        Listener listener;
    };
    std::map<QString, std::vector<Entry>> _listeners;
    ListenerId _nextId = 1;
};

inline EventBus &bus() { return EventBus::instance(); }
