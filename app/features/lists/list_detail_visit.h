#pragma once

#include <QObject>
#include <QPointer>

class Navigator;
class QWidget;
struct RouteTarget;

// A visit to the selection lists that leads back the way it came: a list's details and the photo
// viewer they open on a work, whose 返回 leads back to them; the lists opened from a viewer, whose
// top bar's 返回 leads back to that viewer, with the details opened from them and the viewer that
// way back shows. While a screen of the visit lies on the navigator's history commonDatas keeps
// the list context (the viewer the lists return to, the list the viewer returns to), and the
// list-detail flag while a details screen or its viewer lies there. However the visit ends (the
// function panel, 返回首页, a home menu, signing out, or a back step out of it), the whole
// context goes with it.
class ListDetailVisit final : public QObject
{
    Q_OBJECT
public:
    // A details screen as it starts: the visit is on, and its navigator is watched from the
    // screen's first turn of the event loop (it has no route before).
    static void begin(QWidget *detailsScreen);
    // A lists screen as it starts: when it was reached from a viewer (the way back to that viewer
    // is set), it belongs to a visit as a details screen does.
    static void beginLists(QWidget *listsScreen);
    // Replaces from's screen by the target's, which stays within the visit.
    static void open(QWidget *from, const RouteTarget &target);
    // The target, whose screen belongs to the visit that the navigating screen is in.
    static RouteTarget within(const RouteTarget &target);
    // Ends whatever visit is on, before a jump that leaves it (the function panel, a home menu,
    // the customer list) builds its screen: that screen, a lists screen included, then starts no
    // visit, and no 返回 of it leads back into the old one.
    static void end();

private:
    explicit ListDetailVisit(Navigator *navigator);
    static void watch(Navigator *navigator);
    static RouteTarget marked(const RouteTarget &target, const QString &part);
    static void mark(QWidget *page, const QString &part);
    static void watchFromFirstTurn(QWidget *screen);
    static void clearContext();
    void check();

    QPointer<Navigator> _navigator;
    bool _ended = false;
};
