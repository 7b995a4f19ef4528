/*
 * Works out which screen the picture viewer leads to and shows its add-to-list dialogs. backTarget
 * and listsTarget read the shared commonDatas singleton and write it back, so the screen they
 * return finds its context there. openListChooser pushes the chooser dialog on the viewer's
 * navigator. The chooser's callback pushes the list form through openForm. The list-form status
 * flag stays raised from the start of openListChooser until the chooser route pops.
 */
#include "features/viewer/pic_look_routes.h"

#include "commons/json_util.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"
#include "provider/common_datas.h"

#include <QPointer>

Navigator *PicLookRoutes::navigatorFor(const QWidget *widget)
{
    // Navigator::of is asked only for a real widget. A null widget, or one held by no navigator,
    // falls back to the global navigator. Callers still check the result for null.
    Navigator *navigator = widget ? Navigator::of(widget) : nullptr;
    return navigator ? navigator : Navigator::global();
}

RouteTarget PicLookRoutes::backTarget(bool serverLists)
{
    commonDatas &datas = commonDatas::instance();
    // A recorded list id wins over the route name. The viewer goes back to that list's detail, in
    // its server or local form as serverLists picks.
    if (!datas.qingdanid().isEmpty()) {
        return serverLists ? ScreenTargets::qingDetailNet(datas.qingdanName(), datas.qingdanid())
                           : ScreenTargets::qingDetail(datas.qingdanName(), datas.qingdanid());
    }
    const QString route = datas.routeName();
    // For these three routes the work flag is cleared and the same route name is written back
    // before the matching screen is returned.
    if (route == u"aboutUs" || route == u"newProducts" || route == u"price") {
        datas.changeIsZuopin(false);
        datas.changeRouteName(route);
        return route == u"aboutUs"       ? ScreenTargets::aboutUs()
               : route == u"newProducts" ? ScreenTargets::newProducts()
                                         : ScreenTargets::price();
    }
    if (route == u"artWork") {
        datas.changeIsZuopin(true);
        datas.changeRouteName(QStringLiteral("artWork"));
        // A missing type id is passed on as -1.
        return ScreenTargets::artWork(datas.typeId().value_or(-1));
    }
    if (route == u"artWorkcate") {
        datas.changeRouteName(QStringLiteral("artWorkcate"));
        bool ok = false;
        // menuRecommendId is text. If it does not parse as an integer after trimming (for example
        // "abc"), the category id passed is -1.
        const qint64 cateId = datas.menuRecommendId().trimmed().toLongLong(&ok);
        return ScreenTargets::artWorkCate(datas.typeId().value_or(-1), ok ? cateId : -1, datas.artWorkCateId());
    }
    // Any other route name, an empty one included, falls back to the about-us screen and leaves
    // the context unchanged.
    return ScreenTargets::aboutUs();
}

RouteTarget PicLookRoutes::listsTarget(const QString &workId, bool serverLists)
{
    commonDatas &datas = commonDatas::instance();
    datas.changeIsQindan(true);
    // The id is parsed with toLongLong, so text that is not a number stores 0.
    datas.changeQingdanZuopinId(workId.toLongLong());
    // The lists shown are those of the enrolled customer.
    if (serverLists)
        SharedHelper::syncNowCustomerPhoneFromEnrolled();
    return serverLists ? ScreenTargets::qingDanNet() : ScreenTargets::qingDan();
}

QCoro::Task<> PicLookRoutes::openListChooser(QWidget *viewer, QString workId, bool serverLists)
{
    // The flag is raised before anything else, so Backspace is held back while the chooser opens.
    commonDatas::instance().changeqingdanformstatus(true);
    Navigator *navigator = navigatorFor(viewer);
    if (!navigator) {
        // No chooser can show: Backspace must not stay held back.
        commonDatas::instance().changeqingdanformstatus(false);
        co_return;
    }
    // The guard makes the chooser's callback skip the form once the viewer has been destroyed.
    QPointer<QWidget> guard(viewer);
    QWidget *chooser = ScreenTargets::orderDialog(serverLists, Json(toStd(workId)), [guard, serverLists](QWidget *dialogContext) {
        if (guard)
            openForm(dialogContext, serverLists);
    });
    // If no route comes back, the await is skipped and the flag is lowered at once.
    QPointer<Route> route = navigator->pushDialog(QStringLiteral("orderDialog"), chooser, {}, true);
    if (route) {
        QCoro::Task<QVariant> closing = route->popped();
        // Suspends until the chooser route is popped. The popped value is not used.
        co_await std::move(closing);
    }
    commonDatas::instance().changeqingdanformstatus(false);
}

void PicLookRoutes::openForm(QWidget *dialogContext, bool serverLists)
{
    // The form goes on the navigator that holds the chooser's context, under the Net route name
    // for server lists.
    Navigator *navigator = navigatorFor(dialogContext);
    if (navigator)
        navigator->pushDialog(serverLists ? QStringLiteral("orderFormNet") : QStringLiteral("orderForm"),
                              ScreenTargets::orderForm(serverLists, dialogContext), {}, true);
}
