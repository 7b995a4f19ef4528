/*
 * Builds the navigation targets for every screen. Each RouteTarget pairs two identifying strings
 * with a factory lambda that constructs the widget only when the navigator calls it. The lambdas
 * capture their arguments by value, so a target stays usable after the caller's values are gone
 * and each push gets a fresh widget. A few helpers return widgets directly instead of targets: the
 * local player, the customer form, the order dialogs and forms, and the talk button. One helper
 * reads a screen's route arguments to tell whether it was reached back from the viewer.
 */
#include "commons/ui/screen_targets.h"

#include "commons/ui/navigator.h"
#include "features/media/about_us.h"
#include "features/works/art_work.h"
#include "features/works/art_work_cate.h"
#include "features/downloads/down_load.h"
#include "features/media/film_video.h"
#include "features/home/home.h"
#include "features/signin/login.h"
#include "features/media/new_products.h"
#include "features/media/price.h"
#include "features/lists/qing_dan.h"
#include "features/lists/qing_dan_net.h"
#include "features/lists/qing_detail.h"
#include "features/lists/qing_detail_net.h"
#include "features/lists/customer_form.h"
#include "features/lists/customer_list_dialog.h"
#include "features/lists/list_detail_visit.h"
#include "features/lists/order_dialog_net.h"
#include "features/lists/order_form_net.h"
#include "features/viewer/pic_look.h"
#include "features/talk/talk_session_button.h"
#include "features/media/win_video.h"
#include "features/media/win_video_local.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

bool ScreenTargets::isReturnFromViewer(const QWidget *screen)
{
    // A screen that has no route gives null, and the check turns that into false; a route without
    // the kReturnFromViewer argument also reads as false.
    const Route *route = Navigator::routeOf(screen);
    return route && route->arguments().value(kReturnFromViewer).toBool();
}

// Wraps the target so that it is opened within the list-visit flow.
RouteTarget ScreenTargets::withinListVisit(const RouteTarget &target) { return ListDetailVisit::within(target); }

RouteTarget ScreenTargets::home()
{
    return RouteTarget{QStringLiteral("Home"), QStringLiteral("home"), [] { return new Home(); }};
}

RouteTarget ScreenTargets::login()
{
    return RouteTarget{QStringLiteral("Login"), QStringLiteral("login"), [] { return new Login(); }};
}

RouteTarget ScreenTargets::downLoad()
{
    return RouteTarget{QStringLiteral("DownLoad"), QStringLiteral("downLoad"), [] { return new DownLoad(); }};
}

RouteTarget ScreenTargets::qingDan()
{
    return RouteTarget{QStringLiteral("QingDan"), QStringLiteral("qingDan"), [] { return new QingDan(); }};
}

RouteTarget ScreenTargets::qingDanNet()
{
    return RouteTarget{QStringLiteral("QingDanNet"), QStringLiteral("qingDanNet"), [] { return new QingDanNet(); }};
}

RouteTarget ScreenTargets::qingDetail(const QString &name, const QString &listId)
{
    // The name and list id are copied into the lambda, so every push builds its own QingDetail
    // with the values given here.
    return RouteTarget{QStringLiteral("QingDetail"), QStringLiteral("qingDetail"),
                       [name, listId] { return new QingDetail(name, listId); }};
}

RouteTarget ScreenTargets::qingDetailNet(const QString &name, const QString &listId)
{
    return RouteTarget{QStringLiteral("QingDetailNet"), QStringLiteral("qingDetailNet"),
                       [name, listId] { return new QingDetailNet(name, listId); }};
}

RouteTarget ScreenTargets::picLook(qint64 id, const QString &dataFile)
{
    // The numeric id is turned into decimal text (42 becomes "42"), so both overloads build the
    // same viewer from the same id.
    return picLook(QString::number(id), dataFile);
}

RouteTarget ScreenTargets::picLook(const QString &id, const QString &dataFile)
{
    return RouteTarget{QStringLiteral("PicLook"), QStringLiteral("picLook"), [id, dataFile] {
                           auto *viewer = new PicLook(id, dataFile);
                           // The id and data file are also set as dynamic properties, so code that
                           // holds only the QWidget can read them back by name.
                           viewer->setProperty("id", id);
                           viewer->setProperty("dataFile", dataFile);
                           return viewer;
                       }};
}

RouteTarget ScreenTargets::artWork(qint64 typeId)
{
    return RouteTarget{QStringLiteral("ArtWork"), QStringLiteral("artWork"), [typeId] { return new ArtWork(typeId); }};
}

RouteTarget ScreenTargets::artWorkCate(qint64 typeId, qint64 cateId, qint64 parentId)
{
    // A category id of zero or below becomes a null Json, meaning no category: artWorkCate(3, 0,
    // 7) passes (3, null, 7) on. The parent id is wrapped as given, even when it is negative.
    return artWorkCate(typeId, cateId > 0 ? Json(cateId) : Json(), Json(parentId));
}

RouteTarget ScreenTargets::artWorkCate(qint64 typeId, const Json &cateId, const Json &parentId)
{
    return RouteTarget{QStringLiteral("ArtWorkCate"), QStringLiteral("artWorkCate"),
                       [typeId, cateId, parentId] { return new ArtWorkCate(typeId, cateId, parentId); }};
}

RouteTarget ScreenTargets::aboutUs()
{
    return RouteTarget{QStringLiteral("AboutUs"), QStringLiteral("aboutUs"), [] { return new AboutUs(); }};
}

RouteTarget ScreenTargets::newProducts()
{
    return RouteTarget{QStringLiteral("NewProducts"), QStringLiteral("newProducts"), [] { return new NewProducts(); }};
}

RouteTarget ScreenTargets::price()
{
    return RouteTarget{QStringLiteral("Price"), QStringLiteral("price"), [] { return new Price(); }};
}

RouteTarget ScreenTargets::filmVideo()
{
    return RouteTarget{QStringLiteral("FilmVideo"), QStringLiteral("filmVideo"), [] { return new FilmVideo(); }};
}

RouteTarget ScreenTargets::winVideo(const Json &filmId)
{
    return RouteTarget{QStringLiteral("WinVideo"), QStringLiteral("winVideo"), [filmId] { return new WinVideo(filmId); }};
}

QWidget *ScreenTargets::winVideoLocal(const QString &path, QWidget *parent) { return new WinVideoLocal(path, parent); }

QWidget *ScreenTargets::customerForm() { return new CustomerForm; }

QCoro::Task<> ScreenTargets::showCustomerListDialog(QWidget *context)
{
    return CustomerListDialog::show(context);
}

QWidget *ScreenTargets::orderDialog(bool serverLists, const Json &workId, std::function<void(QWidget *)> onCreate)
{
    // The opener's new-list form is opened over this very dialog.
    auto chooser = std::make_shared<QPointer<QWidget>>();
    // The shared pointer is captured before the dialog exists and is filled once the dialog is
    // built. Because it is a QPointer it reads null after the dialog is deleted, and the callback
    // then does nothing. It also does nothing when onCreate is empty.
    auto create = [chooser, onCreate] {
        if (onCreate && *chooser)
            onCreate(*chooser);
    };
    // Both variants share the OrderDialog base; serverLists chooses the network one.
    OrderDialog *dialog = serverLists ? new OrderDialogNet(workId, create) : new OrderDialog(workId, create);
    *chooser = dialog;
    return dialog;
}

QWidget *ScreenTargets::orderForm(bool serverLists, QWidget *dialogContext)
{
    // The form type depends on serverLists alone; the dialog context plays no part.
    Q_UNUSED(dialogContext);
    if (!serverLists)
        return new OrderForm;
    return new OrderFormNet;
}

QWidget *ScreenTargets::talkSessionButton(double size, QWidget *parent)
{
    return new TalkSessionButton(size, parent);
}
