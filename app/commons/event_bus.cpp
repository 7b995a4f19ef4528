// Placeholder until the real bus lands.
#include "commons/event_bus.h"

EventBus &EventBus::instance()
{
    static EventBus *bus = new EventBus();
    return *bus;
}
EventBus::ListenerId EventBus::on(const QString &name, Listener listener)
{
    const ListenerId id = _nextId++;
    _listeners[name].push_back({id, std::move(listener)});
    return id;
}
void EventBus::emit(const QString &name, const Json &payload)
{
    auto it = _listeners.find(name);
    if (it == _listeners.end())
        return;
    auto copy = it->second;
    for (auto e = copy.rbegin(); e != copy.rend(); ++e)
        e->listener(payload);
}
void EventBus::off(const QString &name, ListenerId id)
{
    auto it = _listeners.find(name);
    if (it == _listeners.end())
        return;
    std::erase_if(it->second, [id](const Entry &e) { return e.id == id; });
}
void EventBus::off(const QString &name) { _listeners.erase(name); }
