#pragma once

#include "commons/json_util.h"
#include "commons/ui/home_route_guard.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

// The one place where screens, dialogs and the talk button are made for the screens that
// navigate to them. Each screen is a RouteTarget (type name as logged, route name, builder).
class ScreenTargets final
{
public:
    ScreenTargets() = delete;

    static RouteTarget home();
    static RouteTarget login();
    // The download center, pushed over the current screen.
    static RouteTarget downLoad();
    // The local selection lists.
    static RouteTarget qingDan();
    // The server selection lists.
    static RouteTarget qingDanNet();
    // One list's works, local or on the server, named and identified as the list detail stored them.
    static RouteTarget qingDetail(const QString &name, const QString &listId);
    static RouteTarget qingDetailNet(const QString &name, const QString &listId);
    // The photo viewer on one entry of a data file ("-6imagesDetails.dat", …). The id is matched
    // by its text, so a number finds an entry stored as text and the other way round.
    static RouteTarget picLook(qint64 id, const QString &dataFile);
    static RouteTarget picLook(const QString &id, const QString &dataFile);
    // The route argument set on the screen that the way back from the viewer (or the film player)
    // builds. Only such a screen takes up the offset saved when the work was opened; one opened
    // anew starts at its top.
    static inline const QString kReturnFromViewer = QStringLiteral("returnFromViewer");
    static bool isReturnFromViewer(const QWidget *screen);
    // The target, whose screen stays within the visit to the selection lists that the navigating
    // screen is in (the list context lasts as long as such a visit).
    static RouteTarget withinListVisit(const RouteTarget &target);
    // The works browser of one works type.
    static RouteTarget artWork(qint64 typeId);
    // The level-3 category screen of one level-3 category under its level-2 parent. Both ids are
    // matched by their text; a cateId of -1 or 0 (an empty text read as a number) selects none.
    static RouteTarget artWorkCate(qint64 typeId, qint64 cateId, qint64 parentId);
    static RouteTarget artWorkCate(qint64 typeId, const Json &cateId, const Json &parentId);
    // The media pages.
    static RouteTarget aboutUs();
    static RouteTarget newProducts();
    static RouteTarget price();
    static RouteTarget filmVideo();
    // The film player on one film, found by its id as a JSON value.
    static RouteTarget winVideo(const Json &filmId);
    // The photo viewer's view of a local video file (path may be empty).
    static QWidget *winVideoLocal(const QString &path, QWidget *parent = nullptr);

    // The customer form's content, shown in a dialog by its caller.
    static QWidget *customerForm();
    // Shows the customer list dialog over context's window; completes when it is closed.
    static QCoro::Task<> showCustomerListDialog(QWidget *context);
    // The add-to-list chooser for one work: OrderDialogNet for the server's lists, OrderDialog for
    // the local ones. onCreate opens the new-list form with the chooser's own widget.
    static QWidget *orderDialog(bool serverLists, const Json &workId, std::function<void(QWidget *)> onCreate);
    // The new-list form (OrderFormNet or OrderForm), opened over dialogContext; it closes its own
    // dialog once the list is made and never the one below it.
    static QWidget *orderForm(bool serverLists, QWidget *dialogContext);
    // The talk button of the home buttons, size × size.
    static QWidget *talkSessionButton(double size, QWidget *parent);
};
