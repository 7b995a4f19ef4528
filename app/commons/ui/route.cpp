/*
 * Holds one route's state and its single result: finish stores the result and emits finished at
 * most once, and popped either returns the stored result or waits for that signal.
 */
#include "commons/ui/route.h"

#include "commons/ui/navigator.h"

#include <qcoro/qcorosignal.h>

Route::Route(Navigator *navigator, QString name, QVariantMap arguments, Kind kind, QWidget *widget)
    : QObject(navigator)
    , _navigator(navigator)
    , _name(std::move(name))
    , _arguments(std::move(arguments))
    , _kind(kind)
    , _widget(widget)
{
}

Route::~Route()
{
    // Whoever waits on the route hears of its end even when the navigator goes first.
    finish({});
}

Navigator *Route::navigator() const { return qobject_cast<Navigator *>(_navigator.data()); }

bool Route::isCurrent() const
{
    const Navigator *owner = navigator();
    return _active && owner && owner->currentRoute() == this;
}

void Route::finish(const QVariant &result)
{
    // Later calls, from the destructor or the navigator's teardown, neither overwrite the result
    // nor emit again.
    if (_finished)
        return;
    _finished = true;
    _active = false;
    _result = result;
    Q_EMIT finished(result);
}

QCoro::Task<QVariant> Route::popped()
{
    // Already finished, so the signal will not fire again; the stored result is returned at once.
    if (_finished)
        co_return _result;
    co_return co_await qCoro(this, &Route::finished);
}
