#pragma once

#include "commons/ui/home_route_guard.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

// The jumps of the home menus (classic, centre and left): each reports the click to a running
// talk on the page "首页", records the navigation context in commonDatas and replaces the home
// screen with its target. context is the menu that jumps.
class HomeMenuActions final
{
public:
    HomeMenuActions() = delete;

    static void goAboutUs(QWidget *context);
    static void goNewProducts(QWidget *context);
    static void goPrice(QWidget *context);
    static void goFileVideo(QWidget *context);
    static void goArtWork(QWidget *context, int typeId);
    // A shop type opens the works type its sort names; a sort that is not a whole decimal number
    // within range does nothing (false). The classic menu reports the click, the others do not.
    static bool goToRecommend(QWidget *context, const std::optional<QString> &sort, const QString &shopTypeId,
                              bool reportClick);
    // The server lists (list mode "1", after taking the enrolled customer) or the local ones;
    // nothing when the menu has ended before the jump.
    static QCoro::Task<> lookQindan(QPointer<QWidget> context, QString listMode);

    // A whole decimal number ("7", "-3") that fits an int; anything else none.
    static std::optional<int> worksTypeId(const QString &text);

private:
    static void goMedia(QWidget *context, const QString &action, const QString &route, const RouteTarget &target);
    static void replaceWith(QWidget *context, const RouteTarget &target);
};
