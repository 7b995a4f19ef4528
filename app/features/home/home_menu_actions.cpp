/*
 * Implements the home menus' jumps. Each jump reports a click through TalkEvents on the page
 * kPage, then writes its navigation context into commonDatas (works flag, route name and, for
 * works, type id and recommend id), then replaces the current route. goMedia serves the four
 * non-works screens; goArtWork and goToRecommend open the works list; lookQindan chooses the local
 * or the server list.
 */
#include "features/home/home_menu_actions.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "provider/list_mode.h"
#include "commons/ui/screen_targets.h"
#include "features/lists/list_detail_visit.h"
#include "features/talk/talk_events.h"

#include <QRegularExpression>

namespace {

const QString kPage = QStringLiteral("首页");

// Every click is sent with an empty JSON object as its extra payload.
void reportClick(const QString &action, const QString &targetId, const QString &targetType)
{
    TalkEvents::click(action, targetId, targetType, Json::object(), kPage);
}

} // namespace

std::optional<int> HomeMenuActions::worksTypeId(const QString &text)
{
    // The pattern rejects "+7", " 7", "7.0" and the empty string. toInt's ok flag then rejects
    // digit runs too large for an int.
    static const QRegularExpression wholeNumber(QStringLiteral("^-?[0-9]+$"));
    if (!wholeNumber.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void HomeMenuActions::replaceWith(QWidget *context, const RouteTarget &target)
{
    // Uses the navigator around context, falling back to the global one. With neither, nothing
    // happens, and the commonDatas changes made before this call remain.
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        return;
    // Any list-detail visit is ended before the screen is replaced.
    ListDetailVisit::end();
    navigator->pushReplacement(target.routeName, target.build());
}

void HomeMenuActions::goMedia(QWidget *context, const QString &action, const QString &route, const RouteTarget &target)
{
    reportClick(action, route, QStringLiteral("menu"));
    commonDatas &datas = commonDatas::instance();
    datas.changeIsZuopin(false);
    datas.changeRouteName(route);
    replaceWith(context, target);
}

void HomeMenuActions::goAboutUs(QWidget *context)
{
    goMedia(context, QStringLiteral("进入品牌介绍"), QStringLiteral("aboutUs"), ScreenTargets::aboutUs());
}

void HomeMenuActions::goNewProducts(QWidget *context)
{
    goMedia(context, QStringLiteral("进入新品"), QStringLiteral("newProducts"), ScreenTargets::newProducts());
}

void HomeMenuActions::goPrice(QWidget *context)
{
    goMedia(context, QStringLiteral("进入套系报价"), QStringLiteral("price"), ScreenTargets::price());
}

void HomeMenuActions::goFileVideo(QWidget *context)
{
    goMedia(context, QStringLiteral("进入微电影"), QStringLiteral("filmVideo"), ScreenTargets::filmVideo());
}

void HomeMenuActions::goArtWork(QWidget *context, int typeId)
{
    reportClick(QStringLiteral("进入作品列表"), QString::number(typeId), QStringLiteral("artwork"));
    commonDatas &datas = commonDatas::instance();
    datas.changeIsZuopin(true);
    datas.changeRouteName(QStringLiteral("artWork"));
    datas.changeTypeId(typeId);
    replaceWith(context, ScreenTargets::artWork(typeId));
}

bool HomeMenuActions::goToRecommend(QWidget *context, const std::optional<QString> &sort, const QString &shopTypeId,
                                    bool report)
{
    // A missing sort becomes the empty string and fails the check, so nothing is reported or
    // changed.
    const std::optional<int> typeId = worksTypeId(sort.value_or(QString()));
    if (!typeId)
        return false;
    if (report)
        reportClick(QStringLiteral("进入作品列表"), QString::number(*typeId), QStringLiteral("artwork"));
    commonDatas &datas = commonDatas::instance();
    datas.changeIsZuopin(true);
    datas.changeMenuRecommentId(shopTypeId);
    datas.changeRouteName(QStringLiteral("artWork"));
    datas.changeTypeId(*typeId);
    replaceWith(context, ScreenTargets::artWork(*typeId));
    return true;
}

QCoro::Task<> HomeMenuActions::lookQindan(QPointer<QWidget> context, QString listMode)
{
    reportClick(QStringLiteral("查看清单"), QStringLiteral("qingDan"), QStringLiteral("menu"));
    commonDatas &datas = commonDatas::instance();
    datas.changeIsZuopin(true);
    datas.changeRouteName(QStringLiteral("qingDan"));
    const bool server = ListMode::isServer(listMode);
    // Only the server mode takes the current customer.
    if (server)
        CustomerContext::viewCurrent();
    // The report and the commonDatas changes above still happen when the menu is already gone.
    if (!context)
        co_return;
    RouteTarget target = ScreenTargets::qingDan();
    if (server)
        target = ScreenTargets::qingDanNet();
    replaceWith(context, target);
}
