#include "features/talk/talk_page_label.h"

#include "features/talk/talk_page_catalog.h"

QString TalkPageLabel::fromRouteName(const QString &route)
{
    if (route.isEmpty() || route == QLatin1String("login"))
        return route;
    return TalkPageCatalog::labelOf(route);
}
