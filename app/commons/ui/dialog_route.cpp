#include "commons/ui/dialog_route.h"

#include "commons/ui/navigator.h"
#include "commons/ui/route.h"

#include <QEvent>
#include <QWidget>

DialogRoute::DialogRoute(QWidget *content)
    : QObject(content)
    , _content(content)
{
    // The route exists only once the opener has pushed the content: it is looked up when the
    // content is first shown or re-parented into the dialog layer.
    content->installEventFilter(this);
}

bool DialogRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _content && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        _watchRoute();
    return QObject::eventFilter(watched, event);
}

void DialogRoute::_watchRoute()
{
    if (_route || _closed || !_content)
        return;
    Route *route = Navigator::routeOf(_content);
    if (!route || route->isPage())
        return;
    _route = route;
    if (!route->isActive()) {
        _finish();
        return;
    }
    connect(route, &Route::finished, this, &DialogRoute::_finish);
}

void DialogRoute::close()
{
    _watchRoute();
    if (!_route || !_route->isActive())
        return;
    if (Navigator *navigator = _route->navigator())
        navigator->removeRoute(_route);
}

void DialogRoute::_finish()
{
    if (_closed)
        return;
    _closed = true;
    Q_EMIT closed();
}
