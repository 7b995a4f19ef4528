/*
 * Tracks one visit to the selection lists per navigator by tagging the visit's screens with a
 * widget property that names their part, detail or lists. begin and beginLists tag the screen that
 * starts the visit, while open and within wrap a RouteTarget's build so that screens built later
 * are tagged too. A watcher, a child of the navigator, rechecks the routes on every change. It
 * ends itself and clears the list context in commonDatas once no tagged screen remains; end clears
 * the same state at once.
 */
#include "features/lists/list_detail_visit.h"

#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "commons/ui/screen_targets.h"
#include "features/works/artwork_list_kit.h"
#include "provider/common_datas.h"

#include <QTimer>

namespace {

constexpr const char *kVisitProperty = "kestrova_list_visit";
// A list's details and the viewer they open hold the list-detail flag; the other screens of a
// visit hold only the rest of the context.
const QString kDetailPart = QStringLiteral("detail");
const QString kListsPart = QStringLiteral("lists");

} // namespace

void ListDetailVisit::begin(QWidget *detailsScreen)
{
    mark(detailsScreen, kDetailPart);
    commonDatas::instance().changeIsQinDetail(true);
    watchFromFirstTurn(detailsScreen);
}

void ListDetailVisit::beginLists(QWidget *listsScreen)
{
    // Without a way back to a viewer, the lists screen is left untagged and unwatched.
    if (!commonDatas::instance().isQingdan())
        return;
    mark(listsScreen, kListsPart);
    watchFromFirstTurn(listsScreen);
}

void ListDetailVisit::open(QWidget *from, const RouteTarget &target)
{
    ArtworkListKit::replaceRoute(from, marked(target, kDetailPart));
}

RouteTarget ListDetailVisit::within(const RouteTarget &target) { return marked(target, kListsPart); }

void ListDetailVisit::end()
{
    // The screens of the visit go with the jump; their watcher then finds none and ends as well.
    commonDatas &d = commonDatas::instance();
    if (d.isQinDetail())
        d.changeIsQinDetail(false);
    clearContext();
}

RouteTarget ListDetailVisit::marked(const RouteTarget &target, const QString &part)
{
    RouteTarget marked = target;
    // The build is wrapped instead of tagged now, because the screen exists only once the
    // navigator builds it; a null page is passed on untagged.
    marked.build = [build = target.build, part] {
        QWidget *page = build();
        if (page)
            mark(page, part);
        return page;
    };
    return marked;
}

void ListDetailVisit::watchFromFirstTurn(QWidget *screen)
{
    // The screen is the timer's context, so the lookup is skipped if the screen is destroyed
    // before the event loop turns.
    QTimer::singleShot(0, screen, [screen] { watch(Navigator::of(screen)); });
}

void ListDetailVisit::mark(QWidget *page, const QString &part) { page->setProperty(kVisitProperty, part); }

void ListDetailVisit::watch(Navigator *navigator)
{
    if (!navigator)
        return;
    // One watcher that has not ended is enough, so beginning again on the same navigator adds
    // none; an ended one still waiting for deleteLater does not count.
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
    bool detailShown = false;
    bool visitShown = false;
    for (const Route *route : _navigator->routes()) {
        if (!route->isPage() || !route->widget())
            continue;
        const QString part = route->widget()->property(kVisitProperty).toString();
        visitShown = visitShown || !part.isEmpty();
        detailShown = detailShown || part == kDetailPart;
    }
    commonDatas &d = commonDatas::instance();
    // The flag goes as soon as no detail screen remains, even while lists screens keep the visit
    // alive.
    if (!detailShown && d.isQinDetail())
        d.changeIsQinDetail(false);
    if (visitShown)
        return;
    // It is marked ended first, so a later watch() creates a fresh watcher and this one ignores
    // any further check; only then does it stop listening and get deleted later.
    _ended = true;
    disconnect(_navigator, nullptr, this, nullptr);
    deleteLater();
    clearContext();
}

void ListDetailVisit::clearContext()
{
    commonDatas &d = commonDatas::instance();
    if (d.isQingdan() || d.qingdanZuopinId() != -1) {
        d.changeIsQindan(false);
        d.changeQingdanZuopinId(-1);
    }
    if (!d.qingdanid().isEmpty() || !d.qingdanName().isEmpty()) {
        d.changeQindanName(QString());
        d.changeQindanid(QString());
    }
}
