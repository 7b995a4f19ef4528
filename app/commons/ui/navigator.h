#pragma once

#include "commons/ui/route.h"
#include "commons/ui/route_observer.h"

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <functional>

// Named routes over one stacked area. Page routes fill the area, the top one shown; dialog
// routes lay a modal layer over the whole window, and every route under the topmost dialog is
// disabled until that dialog closes. Widgets handed in become the navigator's; those of popped,
// replaced or removed routes are deleted later.
class Navigator final : public QStackedWidget
{
    Q_OBJECT
public:
    using RoutePredicate = std::function<bool(const Route *)>;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The application's navigator, through which services navigate and toasts find the window.
    // Null until one is installed and after it is destroyed.
    static Navigator *global();
    static void setGlobal(Navigator *navigator);
    // Screens register how to build their page by route name, so services below the screens can
    // navigate to one by name. Returns true, so a registration can initialise a static.
    using RouteBuilder = std::function<QWidget *(const QVariantMap &arguments)>;
    static bool registerRouteBuilder(const QString &name, RouteBuilder builder);
    // A new page for the route name, or null when no screen registered it.
    static QWidget *buildRoute(const QString &name, const QVariantMap &arguments = {});
    // The navigator whose route holds the widget (also inside a dialog), or null.
    static Navigator *of(const QWidget *widget);
    // The route whose page or dialog holds the widget, or null.
    static Route *routeOf(const QWidget *widget);

    Route *push(const QString &name, QWidget *page, const QVariantMap &arguments = {});
    // Shows content centred over the whole window behind a modal barrier. With
    // closeOnBarrierTap a click on the barrier beside the content removes the dialog.
    Route *pushDialog(const QString &name, QWidget *content, const QVariantMap &arguments = {},
                      bool closeOnBarrierTap = false);
    // Replaces the current route; the old one finishes with result.
    Route *pushReplacement(const QString &name, QWidget *page, const QVariantMap &arguments = {},
                           const QVariant &result = {});
    // Pushes, then removes the routes below the new one until one satisfies keep.
    Route *pushAndRemoveUntil(const QString &name, QWidget *page, const RoutePredicate &keep,
                              const QVariantMap &arguments = {});
    // Pushes and removes every other route.
    Route *pushAndRemoveAll(const QString &name, QWidget *page, const QVariantMap &arguments = {});
    // Replaces any route of the history by a new page.
    Route *replace(Route *oldRoute, const QString &name, QWidget *page, const QVariantMap &arguments = {});

    // The first route is never popped: false when nothing was popped.
    bool pop(const QVariant &result = {});
    // Pops unless there is nothing below or the current route's willPop refuses.
    bool maybePop(const QVariant &result = {});
    void popUntil(const RoutePredicate &stop);
    // Takes a route out of the history wherever it is.
    void removeRoute(Route *route);
    bool canPop() const;

    Route *currentRoute() const;
    QString currentRouteName() const;
    // Bottom first.
    QList<Route *> routes() const;

    void addObserver(RouteObserver *observer);
    void removeObserver(RouteObserver *observer);

Q_SIGNALS:
    void routesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Route *makeRoute(const QString &name, QWidget *widget, const QVariantMap &arguments, Route::Kind kind);
    void showTopPage();
    void retire(Route *route, const QVariant &result);
    static void restoreFocus(const Route *route);
    Route *below(const Route *route) const;
    void holdRoutesUnderTopDialog();
    QWidget *overlayHost() const;
    void placeBarrier(QWidget *barrier) const;

    QList<Route *> _routes;
    QList<RouteObserver *> _observers;
    QPointer<QWidget> _watchedHost;
};
