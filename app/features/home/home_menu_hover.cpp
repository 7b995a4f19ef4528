/*
 * Tracks the active index and reports changes through a zero-delay single-shot timer, so an exit
 * (-1) followed by an enter (2) in one event pass produces a single settled call, which sees only
 * 2.
 */
#include "features/home/home_menu_hover.h"

#include <QTimer>

HomeMenuHover::HomeMenuHover(std::function<void()> settled, std::function<qint64()> lastIndex)
    : _settled(std::move(settled)), _lastIndex(std::move(lastIndex))
{
    // Bus payloads other than integers from -1 to lastIndex are ignored.
    _indexListener = bus().on(QStringLiteral("homeMenuIndex"), [this](const Json &payload) {
        if (!payload.is_number_integer())
            return;
        const qint64 index = payload.get<qint64>();
        if (index >= -1 && index <= _lastIndex())
            changeActive(int(index));
    });
}

// The listener goes with the menu, so a later event cannot reach a destroyed one.
HomeMenuHover::~HomeMenuHover()
{
    bus().off(QStringLiteral("homeMenuIndex"), _indexListener);
}

void HomeMenuHover::changeActive(int index)
{
    if (index == _active)
        return;
    _active = index;
    if (_pending)
        return;
    _pending = true;
    // _pending is cleared before _settled, so a change made inside the callback schedules a new
    // report.
    QTimer::singleShot(0, this, [this] {
        _pending = false;
        _settled();
    });
}
