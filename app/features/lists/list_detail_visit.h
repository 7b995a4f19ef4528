#pragma once

#include <QObject>
#include <QPointer>

class Navigator;
class QWidget;
struct RouteTarget;

// A visit to a list's details: the details screen and the photo viewer it opens on a work, whose
// 返回 leads back to it. While the visit lies on the navigator's history commonDatas holds the
// list-detail flag, so the top bar's back leads to the lists. However the visit ends (the top
// bar's back, the function panel, the home screen, signing out), the flag goes with it, and so
// does the list the viewer would return to, unless the lists were opened from that viewer.
class ListDetailVisit final : public QObject
{
    Q_OBJECT
public:
    // A details screen as it starts: the visit is on, and its navigator is watched from the
    // screen's first turn of the event loop (it has no route before).
    static void begin(QWidget *detailsScreen);
    // Replaces from's screen by the target's, which stays within the visit.
    static void open(QWidget *from, const RouteTarget &target);

private:
    explicit ListDetailVisit(Navigator *navigator);
    static void watch(Navigator *navigator);
    static void mark(QWidget *page);
    void check();

    QPointer<Navigator> _navigator;
    bool _ended = false;
};
