#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class Navigator;
class QWidget;
struct RouteTarget;

// Where the viewer leads: back to the screen it was opened from (as the navigation context
// records it), to the selection lists, and the add-to-list chooser with its new-list form.
class PicLookRoutes final
{
public:
    PicLookRoutes() = delete;

    // The navigator that holds the widget, or the application's when it is in none.
    static Navigator *navigatorFor(const QWidget *widget);
    // The screen the viewer was opened from: the list detail when one is recorded, else the route
    // name's screen. Brings the navigation context up to date for that screen.
    static RouteTarget backTarget(bool serverLists);
    // The lists of the account's mode, with the work remembered for the way back.
    static RouteTarget listsTarget(const QString &workId, bool serverLists);
    // Shows the add-to-list chooser for the work over the viewer and holds the list form's flag
    // raised (which keeps Backspace from leaving) until the chooser closes.
    static QCoro::Task<> openListChooser(QWidget *viewer, QString workId, bool serverLists);

private:
    static void openForm(QWidget *dialogContext, bool serverLists);
};
