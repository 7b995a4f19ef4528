#pragma once

#include "commons/event_bus.h"

#include <QObject>
#include <functional>

// Which item of a home menu's bar is active (-1 for none), for the menu's sub-menu: the one the
// pointer rests on, or the one "homeMenuIndex" names (-1 from a tap on the backdrop). Leaving an
// item for the sub-menu enters the sub-menu in the same pointer move: the menu is told once both
// have been delivered, not for the passing -1 between them.
class HomeMenuHover final : public QObject
{
    Q_OBJECT
public:
    // lastIndex: the highest index "homeMenuIndex" may name; another is ignored.
    HomeMenuHover(std::function<void()> settled, std::function<qint64()> lastIndex);
    ~HomeMenuHover() override;

    int active() const { return _active; }
    // A change is reported once, after the events now queued have been delivered.
    void changeActive(int index);
    // Forgets the item without telling the menu, for a bar about to be rebuilt.
    void clear() { _active = -1; }

private:
    std::function<void()> _settled;
    std::function<qint64()> _lastIndex;
    EventBus::ListenerId _indexListener = 0;
    int _active = -1;
    bool _pending = false;
};
