#include "features/lists/list_detail_visit.h"

#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "commons/ui/screen_targets.h"
#include "features/works/artwork_list_kit.h"
#include "provider/common_datas.h"

#include <QTimer>

namespace {

constexpr const char *kVisitProperty = "kestrova_list_detail_visit";

} // namespace

void ListDetailVisit::begin(QWidget *detailsScreen)
{
    mark(detailsScreen);
    commonDatas::instance().changeIsQinDetail(true);
    QTimer::singleShot(0, detailsScreen, [detailsScreen] { watch(Navigator::of(detailsScreen)); });
}

void ListDetailVisit::open(QWidget *from, const RouteTarget &target)
{
    RouteTarget within = target;
    within.build = [build = target.build] {
        QWidget *page = build();
        mark(page);
        return page;
    };
    ArtworkListKit::replaceRoute(from, within);
}

void ListDetailVisit::mark(QWidget *page) { page->setProperty(kVisitProperty, true); }

void ListDetailVisit::watch(Navigator *navigator)
{
    if (!navigator)
        return;
    for (const ListDetailVisit *visit : navigator->findChildren<ListDetailVisit *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!visit->_ended)
            return;
    }
    auto *visit = new ListDetailVisit(navigator);
    // The visit may have ended before its screen's first turn.
    visit->check();
}

ListDetailVisit::ListDetailVisit(Navigator *navigator)
    : QObject(navigator)
    , _navigator(navigator)
{
    connect(navigator, &Navigator::routesChanged, this, &ListDetailVisit::check);
}

void ListDetailVisit::check()
{
    if (_ended || !_navigator)
        return;
    for (const Route *route : _navigator->routes()) {
        if (route->isPage() && route->widget() && route->widget()->property(kVisitProperty).toBool())
            return;
    }
    _ended = true;
    disconnect(_navigator, nullptr, this, nullptr);
    deleteLater();
    commonDatas &d = commonDatas::instance();
    if (d.isQinDetail())
        d.changeIsQinDetail(false);
    // The lists opened from the visit's viewer lead back to that viewer, whose own way back still
    // leads to the list.
    if (!d.isQingdan() && !d.qingdanid().isEmpty()) {
        d.changeQindanName(QString());
        d.changeQindanid(QString());
    }
}
