/*
 * Turns navigator routes into the talk's page routes and labels. It looks them up in the catalogue
 * and handles "login" and the empty route separately.
 */
#include "features/talk/talk_page_label.h"

#include "features/talk/talk_page_catalog.h"

namespace {

const QString kLogin = QStringLiteral("login");

} // namespace

QString TalkPageLabel::fromRouteName(const QString &route)
{
    // Both come back unchanged, so the catalogue's "login" label and its empty-route placeholder
    // are never reached here.
    if (route.isEmpty() || route == kLogin)
        return route;
    return TalkPageCatalog::labelOf(route);
}

QString TalkPageLabel::pageRouteOf(const QString &navigatorRoute)
{
    static const QList<QPair<QString, QString>> twins = {
        {QStringLiteral("qingDanNet"), QStringLiteral("qingDan")},
        {QStringLiteral("qingDetailNet"), QStringLiteral("qingDetail")},
        {QStringLiteral("artWorkCate"), QStringLiteral("artWorkcate")},
    };
    // A twin is replaced by its page name; for example, "qingDanNet" becomes "qingDan".
    QString route = navigatorRoute;
    for (const auto &[navigatorName, pageName] : twins) {
        if (navigatorName == navigatorRoute)
            route = pageName;
    }
    if (route.isEmpty() || route == kLogin)
        return {};
    // Only a route found in the catalogue is kept.
    for (const auto &entry : TalkPageCatalog::entries()) {
        if (entry.first == route)
            return route;
    }
    return {};
}
