/*
 * Keeps the history in _routes, bottom first: page widgets go into the stacked area, dialog
 * content goes into a barrier parented to the window. Every change edits _routes first, then shows
 * the top page, tells observers over a copy of their list, retires the old route (which finishes
 * it and deletes its widgets later), and finally emits routesChanged. holdRoutesUnderTopDialog
 * runs after each change so that every route under the topmost dialog stays disabled. An event
 * filter on the window resizes the barriers, and on tap-to-close barriers it turns a click beside
 * the content into removeRoute.
 */
#include "commons/ui/navigator.h"

#include "commons/ui/dialog_barrier.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QGridLayout>

namespace {

// A QPointer, so global() turns null by itself once the installed navigator is destroyed.
QPointer<Navigator> g_global;
// Barriers are children of the window, not of the navigator, so this property is what lets of()
// find the navigator from a widget inside a dialog.
constexpr const char *navigatorProperty = "kestrova_navigator";

DialogBarrier *makeBarrier(QWidget *host, QWidget *content, Navigator *navigator)
{
    auto *barrier = new DialogBarrier(host, content);
    barrier->setProperty(navigatorProperty, QVariant::fromValue<QObject *>(navigator));
    return barrier;
}

} // namespace

Navigator::Navigator(QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator()
{
    // The history is emptied before any route finishes, so a slot on finished that calls back into
    // the navigator sees no routes. Barriers that are not the navigator's children are deleted by
    // hand because the navigator's own teardown would not reach them.
    const QList<Route *> routes = _routes;
    _routes.clear();
    for (Route *route : routes) {
        if (route->_barrier && route->_barrier->parent() != this)
            delete route->_barrier;
        route->finish({});
    }
}

Navigator *Navigator::global() { return g_global; }

void Navigator::setGlobal(Navigator *navigator) { g_global = navigator; }

namespace {
QHash<QString, Navigator::RouteBuilder> &routeBuilders()
{
    // A function-local static is built on first use, so a registration that initialises a static
    // in another file still finds the table.
    static QHash<QString, Navigator::RouteBuilder> builders;
    return builders;
}
} // namespace

bool Navigator::registerRouteBuilder(const QString &name, RouteBuilder builder)
{
    // A second registration under the same name replaces the first.
    routeBuilders().insert(name, std::move(builder));
    return true;
}

QWidget *Navigator::buildRoute(const QString &name, const QVariantMap &arguments)
{
    const auto builder = routeBuilders().constFind(name);
    return builder == routeBuilders().constEnd() ? nullptr : (*builder)(arguments);
}

Navigator *Navigator::of(const QWidget *widget)
{
    // Walks up the parents and stops at the first navigator, or at the first widget tagged with
    // the navigator property (a dialog barrier).
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return navigator;
        const QVariant owner = w->property(navigatorProperty);
        if (owner.isValid())
            return qobject_cast<Navigator *>(owner.value<QObject *>());
    }
    return nullptr;
}

Route *Navigator::routeOf(const QWidget *widget)
{
    Navigator *navigator = of(widget);
    if (!navigator || !widget)
        return nullptr;
    // Scans bottom first and returns the first route whose page, or whose barrier for a dialog, is
    // the widget or holds it.
    for (Route *route : navigator->_routes) {
        QWidget *holder = route->_barrier ? route->_barrier.data() : route->widget();
        if (holder && (holder == widget || holder->isAncestorOf(widget)))
            return route;
    }
    return nullptr;
}

Route *Navigator::makeRoute(const QString &name, QWidget *widget, const QVariantMap &arguments, Route::Kind kind)
{
    auto *route = new Route(this, name, arguments, kind, widget);
    if (kind == Route::Kind::page) {
        addWidget(widget);
        return route;
    }
    QWidget *host = overlayHost();
    // Only one host is watched at a time; the filter moves when the window changes, so barrier
    // resizes follow the right widget.
    if (host != _watchedHost) {
        if (_watchedHost)
            _watchedHost->removeEventFilter(this);
        _watchedHost = host;
        host->installEventFilter(this);
    }
    DialogBarrier *barrier = makeBarrier(host, widget, this);
    route->_barrier = barrier;
    // Recorded before the barrier shows and takes the focus, so restoreFocus can hand it back.
    route->_focusBefore = QApplication::focusWidget();
    // The guard drops the escape if the route was already deleted. Content carrying kKeepOnEscape
    // is never closed by escape.
    QPointer<Route> guard(route);
    connect(barrier, &DialogBarrier::escapePressed, this, [this, guard] {
        if (guard && guard->isActive() && guard->widget() && !guard->widget()->property(DialogBarrier::kKeepOnEscape).toBool())
            removeRoute(guard);
    });
    placeBarrier(barrier);
    barrier->show();
    barrier->focusContent();
    return route;
}

// The top-level window, so a dialog's barrier covers the whole window and not only the stacked
// area.
QWidget *Navigator::overlayHost() const { return window(); }

void Navigator::placeBarrier(QWidget *barrier) const
{
    barrier->setGeometry(barrier->parentWidget()->rect());
    barrier->raise();
}

void Navigator::showTopPage()
{
    // Searches from the top for a page whose widget still exists; dialogs are skipped because they
    // are not in the stack. With no such page the shown widget stays as it is.
    for (auto it = _routes.crbegin(); it != _routes.crend(); ++it) {
        if ((*it)->isPage() && (*it)->widget()) {
            setCurrentWidget((*it)->widget());
            return;
        }
    }
}

void Navigator::retire(Route *route, const QVariant &result)
{
    // Every caller has already taken the route out of _routes, so the recount below no longer sees
    // it.
    route->_active = false;
    // What the route covered is usable again before the focus goes back to it.
    holdRoutesUnderTopDialog();
    if (route->isPage() && route->widget()) {
        QWidget *page = route->widget();
        removeWidget(page);
        page->hide();
        // Deleted later rather than now, because a retire can start from inside this widget's own
        // signal or event, such as an escape or a barrier click.
        page->deleteLater();
    }
    if (route->_barrier) {
        QWidget *focused = QApplication::focusWidget();
        // With no focused widget the focus counts as inside the dialog; focus that already sits
        // elsewhere is left where it is.
        const bool focusInside = !focused || route->_barrier->isAncestorOf(focused);
        route->_barrier->hide();
        route->_barrier->deleteLater();
        if (focusInside)
            restoreFocus(route);
    }
    // Finishing before the deferred delete lets waiters on finished or popped get the result.
    route->finish(result);
    route->deleteLater();
}

void Navigator::restoreFocus(const Route *route)
{
    // As a closing window gives the focus back, a closing dialog returns it to the control that
    // had it when the dialog opened, so a keyboard user goes on from there rather than from
    // wherever hiding the dialog happened to move it.
    QWidget *before = route->_focusBefore;
    // The saved widget is skipped if it has been destroyed (the QPointer is then null), is hidden
    // or disabled, or lies inside the closing barrier.
    if (before && before->isVisible() && before->isEnabled() && !route->_barrier->isAncestorOf(before))
        before->setFocus(Qt::OtherFocusReason);
}

void Navigator::holdRoutesUnderTopDialog()
{
    // The barrier only stops the pointer: the keyboard's global listeners and the accessibility
    // tree's press actions still reach a control it covers. A disabled control takes none of
    // them, and the tree shows it as unavailable.
    qsizetype topDialog = -1;
    for (qsizetype i = _routes.size() - 1; i >= 0 && topDialog < 0; --i) {
        if (!_routes.at(i)->isPage())
            topDialog = i;
    }
    for (qsizetype i = 0; i < _routes.size(); ++i) {
        Route *route = _routes.at(i);
        QWidget *holder = route->isPage() ? route->widget() : route->_barrier.data();
        // With no dialog topDialog stays at -1 and nothing is held. For example, with routes
        // [page, page, dialog] topDialog is 2, so indices 0 and 1 are disabled. With [page,
        // dialog, dialog] the lower dialog's barrier is disabled too.
        const bool held = i < topDialog;
        // setEnabled is only called when the held state changes, so a widget the navigator never
        // disabled is never enabled by it.
        if (!holder || held == route->_heldUnderDialog)
            continue;
        route->_heldUnderDialog = held;
        holder->setEnabled(!held);
    }
}

Route *Navigator::below(const Route *route) const
{
    const qsizetype index = _routes.indexOf(route);
    return index > 0 ? _routes.at(index - 1) : nullptr;
}

Route *Navigator::push(const QString &name, QWidget *page, const QVariantMap &arguments)
{
    Route *previous = currentRoute();
    Route *route = makeRoute(name, page, arguments, Route::Kind::page);
    _routes.append(route);
    showTopPage();
    // The loop runs over a copy, so an observer that adds or removes observers inside its callback
    // does not disturb it.
    for (RouteObserver *observer : QList<RouteObserver *>(_observers))
        observer->didPush(route, previous);
    Q_EMIT routesChanged();
    return route;
}

Route *Navigator::pushDialog(const QString &name, QWidget *content, const QVariantMap &arguments, bool closeOnBarrierTap)
{
    Route *previous = currentRoute();
    Route *route = makeRoute(name, content, arguments, Route::Kind::dialog);
    route->_closeOnBarrierTap = closeOnBarrierTap;
    // Only tap-to-close barriers are filtered; eventFilter handles their mouse releases.
    if (closeOnBarrierTap && route->_barrier)
        route->_barrier->installEventFilter(this);
    _routes.append(route);
    holdRoutesUnderTopDialog();
    for (RouteObserver *observer : QList<RouteObserver *>(_observers))
        observer->didPush(route, previous);
    Q_EMIT routesChanged();
    return route;
}

Route *Navigator::pushReplacement(const QString &name, QWidget *page, const QVariantMap &arguments, const QVariant &result)
{
    // With an empty history this is a plain push, and result goes unused.
    if (_routes.isEmpty())
        return push(name, page, arguments);
    Route *old = _routes.takeLast();
    Route *route = makeRoute(name, page, arguments, Route::Kind::page);
    _routes.append(route);
    showTopPage();
    for (RouteObserver *observer : QList<RouteObserver *>(_observers))
        observer->didReplace(route, old);
    // The old route retires after the new page is shown and the observers are told.
    retire(old, result);
    Q_EMIT routesChanged();
    return route;
}

Route *Navigator::replace(Route *oldRoute, const QString &name, QWidget *page, const QVariantMap &arguments)
{
    const qsizetype index = _routes.indexOf(oldRoute);
    // For an unknown route, the page handed in is deleted, since it was passed to the navigator,
    // and null is returned.
    if (index < 0) {
        delete page;
        return nullptr;
    }
    Route *route = makeRoute(name, page, arguments, Route::Kind::page);
    _routes[index] = route;
    showTopPage();
    for (RouteObserver *observer : QList<RouteObserver *>(_observers))
        observer->didReplace(route, oldRoute);
    retire(oldRoute, {});
    Q_EMIT routesChanged();
    return route;
}

Route *Navigator::pushAndRemoveUntil(const QString &name, QWidget *page, const RoutePredicate &keep, const QVariantMap &arguments)
{
    Route *route = push(name, page, arguments);
    // Removes the routes just under the new one, going down, until keep accepts one. The bottom
    // route can go too, since the new one remains. For example, with [A, B, C], pushing D while
    // keep accepts A removes C, then B, leaving [A, D].
    while (_routes.size() > 1) {
        Route *candidate = _routes.at(_routes.size() - 2);
        if (keep && keep(candidate))
            break;
        _routes.removeAt(_routes.size() - 2);
        // The route now below the removed one's old place, which is the next candidate; null when
        // only the new route is left.
        Route *under = _routes.size() > 1 ? _routes.at(_routes.size() - 2) : nullptr;
        for (RouteObserver *observer : QList<RouteObserver *>(_observers))
            observer->didRemove(candidate, under);
        retire(candidate, {});
    }
    Q_EMIT routesChanged();
    return route;
}

Route *Navigator::pushAndRemoveAll(const QString &name, QWidget *page, const QVariantMap &arguments)
{
    // keep is always false, so the loop runs until only the new route remains.
    return pushAndRemoveUntil(name, page, [](const Route *) { return false; }, arguments);
}

bool Navigator::pop(const QVariant &result)
{
    if (!canPop())
        return false;
    Route *route = _routes.takeLast();
    Route *previous = currentRoute();
    showTopPage();
    for (RouteObserver *observer : QList<RouteObserver *>(_observers))
        observer->didPop(route, previous);
    retire(route, result);
    // The closed dialog gave the focus back where it was; a dialog below that held none of it
    // takes it itself.
    if (previous && previous->widget() && !previous->isPage()) {
        QWidget *focused = QApplication::focusWidget();
        // The focus is given to the dialog's content only when nothing is focused or the focus
        // lies outside that content.
        if (!focused || (focused != previous->widget() && !previous->widget()->isAncestorOf(focused)))
            previous->widget()->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT routesChanged();
    return true;
}

bool Navigator::maybePop(const QVariant &result)
{
    Route *route = currentRoute();
    if (!route || !canPop())
        return false;
    // A route that keeps itself has handled the request, like a pop would have.
    if (!route->willPop())
        return true;
    return pop(result);
}

void Navigator::popUntil(const RoutePredicate &stop)
{
    // stop is asked about the current route before each pop; with no stop, popping goes down to
    // the bottom route.
    while (canPop() && !(stop && stop(currentRoute())))
        pop();
}

void Navigator::removeRoute(Route *route)
{
    const qsizetype index = _routes.indexOf(route);
    if (index < 0)
        return;
    _routes.removeAt(index);
    // The route that was directly below the removed one, or null when it was the bottom route.
    Route *under = index > 0 ? _routes.at(index - 1) : nullptr;
    showTopPage();
    for (RouteObserver *observer : QList<RouteObserver *>(_observers))
        observer->didRemove(route, under);
    retire(route, {});
    Q_EMIT routesChanged();
}

bool Navigator::canPop() const { return _routes.size() > 1; }

Route *Navigator::currentRoute() const { return _routes.isEmpty() ? nullptr : _routes.last(); }

QString Navigator::currentRouteName() const
{
    const Route *route = currentRoute();
    return route ? route->name() : QString();
}

QList<Route *> Navigator::routes() const { return _routes; }

void Navigator::addObserver(RouteObserver *observer)
{
    if (observer && !_observers.contains(observer))
        _observers.append(observer);
}

void Navigator::removeObserver(RouteObserver *observer) { _observers.removeAll(observer); }

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        for (Route *route : _routes) {
            // Only the matching tap-to-close barrier is handled; a release on the content ends the
            // search and reaches the base class.
            if (route->_barrier != watched || !route->_closeOnBarrierTap || !route->widget())
                continue;
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (route->widget()->geometry().contains(mouse->position().toPoint()))
                break;
            removeRoute(route);
            // The release is consumed, since the barrier it fell on is being removed.
            return true;
        }
    }
    if (watched == _watchedHost && event->type() == QEvent::Resize) {
        for (Route *route : _routes) {
            // Each barrier is sized to the host's full rect whenever the host is resized.
            if (route->_barrier)
                route->_barrier->setGeometry(_watchedHost->rect());
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

