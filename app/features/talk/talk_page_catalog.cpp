/*
 * Maps shared route names to the page labels a talk records, using one table that is built on
 * first use and searched in order.
 */
#include "features/talk/talk_page_catalog.h"

const QList<QPair<QString, QString>> &TalkPageCatalog::entries()
{
    // A function-local static is built once, so the returned reference stays valid for the life of
    // the program.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("home"), QStringLiteral("首页")},
        {QStringLiteral("aboutUs"), QStringLiteral("品牌介绍")},
        {QStringLiteral("newProducts"), QStringLiteral("新品")},
        {QStringLiteral("price"), QStringLiteral("套系报价")},
        {QStringLiteral("filmVideo"), QStringLiteral("微电影")},
        {QStringLiteral("artWork"), QStringLiteral("作品列表")},
        {QStringLiteral("artWorkcate"), QStringLiteral("作品分类")},
        {QStringLiteral("qingDan"), QStringLiteral("查看清单")},
        {QStringLiteral("qingDetail"), QStringLiteral("清单详情")},
        {QStringLiteral("downLoad"), QStringLiteral("下载中心")},
        {QStringLiteral("picLook"), QStringLiteral("查看样片")},
        {QStringLiteral("artWorkCompare"), QStringLiteral("作品对比")},
        {QStringLiteral("login"), QStringLiteral("登录")},
    };
    return table;
}

QString TalkPageCatalog::labelOf(const QString &route)
{
    // An empty route gets the fixed "未知页面" label.
    if (route.isEmpty())
        return QStringLiteral("未知页面");
    for (const auto &entry : entries()) {
        // The comparison is case-sensitive, so "artWorkCate" does not match "artWorkcate".
        if (entry.first == route)
            return entry.second;
    }
    // An unknown route is its own label.
    return route;
}
