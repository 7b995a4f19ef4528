// A recorded talk walked through the real screens as a salesperson walks it: a work in the
// viewer, added to a list through the chooser, shown on after the chooser closed, compared with
// another, and the way home through the function panel. The events file the talk leaves says
// which pages the customer saw, under the pages' labels, and for how long.
#include "commons/storage/data_files.h"
#include "commons/ui/screen_targets.h"
#include "features/compare/artwork_compare_page.h"
#include "features/lists/order_dialog_row.h"
#include "features/talk/talk_event.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_page_catalog.h"
#include "features/viewer/pic_look.h"
#include "features/works/art_work.h"
#include "features/works/artwork_screen_fixture.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "talk_home_fixture.h"
#include "widgets/sidebar_hover_text.h"

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <limits>

namespace {

// Starts from the home screen of `TalkHomeTest`, with a two-work catalogue written on disk and the
// shared `commonDatas` flags reset. This keeps list, menu and scroll state from an earlier test
// out of the navigation.
class TalkPageJourneyTest : public TalkHomeTest
{
protected:
    void SetUp() override
    {
        TalkHomeTest::SetUp();
        // The home screen made anew at the end stays off the network.
        HomeStartupGuards::instance().minGapMs = std::numeric_limits<qint64>::max() / 2;
        // A current customer is set because the list chooser adds the work to that customer's
        // list.
        CustomerContext::storeCurrent(QStringLiteral("王小姐"), QStringLiteral("13800138000"), QStringLiteral("5001"));
        CustomerContext::showCurrentName(QStringLiteral("王小姐"));
        SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("1"));
        // Written before any screen reads the catalogue.
        writeCatalogue();
        // `commonDatas` is one instance shared by every screen and every test, so each flag the
        // journey depends on is set back explicitly.
        commonDatas &d = commonDatas::instance();
        d.changeqingdanformstatus(false);
        d.changeQindanid(QString());
        d.changeIsQinDetail(false);
        d.changeIsQindan(false);
        d.changeartWorkcate(false);
        d.changeMenuChooseId(-1);
        d.changeMenuRecommentId(QString());
        d.changeScrollTop(0);
    }

    // Works type 4 with the works 103 "森林 103" and 104 "海边 104", one photo each.
    void writeCatalogue()
    {
        // `TestEnv::run` drives the directory lookup to its result. The catalogue files and image
        // folders all go under this directory.
        const QString shop = TestEnv::run(resolveShopDataDirectory());
        // Type "4" holds category 41, whose own workids are empty. Its sub-category 21 lists
        // "103,104", so both works are placed only through the sub-category.
        const Json tree = Json::array({Json{
            {"id", "4"},
            {"name", "婚纱"},
            {"englishname", "WEDDING"},
            {"child", Json::array({Json{{"id", 41},
                                        {"name", "室内"},
                                        {"workids", ""},
                                        {"child", Json::array({Json{{"id", 21}, {"name", "经典"}, {"workids", "103,104"}}})}}})}}});
        Json works = Json::array();
        Json details = Json::array();
        // Each work gets a list entry with cover "<id>_cover.jpg", a details entry with one
        // 1500×1000 photo "p.jpg", and a folder of images.
        for (const auto &[id, title] : {std::pair{"103", "森林 103"}, {"104", "海边 104"}}) {
            works.push_back(Json{{"id", id}, {"title", title}, {"url", ""}, {"name", std::string(id) + "_cover.jpg"},
                                 {"nameF", ""}, {"nameH", ""}, {"nameS", ""}});
            details.push_back(Json{{"id", id}, {"details", Json::array({Json{{"name", "p.jpg"}, {"width", 1500}, {"height", 1000}}})}});
            const QString folder = shop + QStringLiteral("/imagedatas/") + QString::fromLatin1(id);
            QDir().mkpath(folder);
            // One 300×200 solid image is saved under four names: three size-prefixed copies of
            // p.jpg and a 1000-prefixed cover.
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(QColor(90, 120, 150));
            for (const QString &name : {QStringLiteral("2250_p.jpg"), QStringLiteral("1000_p.jpg"), QStringLiteral("100_p.jpg"),
                                        QStringLiteral("1000_%1_cover.jpg").arg(QString::fromLatin1(id))})
                ASSERT_TRUE(image.save(folder + u'/' + name, "JPG"));
        }
        // The tree, the works and the details each go to their own file in the shop folder.
        TestEnv::writeFile(shop + QStringLiteral("/-5images.dat"), dumpJson(tree).toUtf8());
        TestEnv::writeFile(shop + QStringLiteral("/-6images.dat"), dumpJson(works).toUtf8());
        TestEnv::writeFile(shop + QStringLiteral("/-6imagesDetails.dat"), dumpJson(details).toUtf8());
    }

    // Polls for up to 10 s for a visible descendant of the window with this object name. When
    // several are visible, the last in `findChildren` order wins. The result is null if none
    // appears in time.
    template<typename T = QWidget>
    T *shown(const QString &name) const
    {
        T *found = nullptr;
        TestEnv::waitUntil([&] {
            for (T *widget : window.findChildren<T *>(name)) {
                if (widget->isVisible())
                    found = widget;
            }
            return found != nullptr;
        }, 10000);
        return found;
    }
    void tap(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        // Clicks at the widget's centre. The ASSERT above returns only from `tap`, so the caller
        // goes on after a null widget.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    ArtWork *worksOnScreen() const
    {
        ArtWork *works = nullptr;
        // This is null if the current route is not an ArtWork within 10 s.
        TestEnv::waitUntil([&] { return (works = qobject_cast<ArtWork *>(navigator->currentWidget())) != nullptr; }, 10000);
        return works;
    }

    // The events of the talk's file, one a line.
    static QList<TalkEvent> eventsFile(const QString &localId)
    {
        // An empty optional means the talk has no events file, and an empty list is returned.
        const std::optional<QString> path = TestEnv::run(TalkSessionLocalStore::eventsFile(localId));
        QList<TalkEvent> events;
        if (!path)
            return events;
        // The file holds one JSON object per line. Blank lines are skipped, and a line that fails
        // to parse becomes an event built from a null Json.
        for (const QByteArray &line : TestEnv::readFile(*path).split('\n')) {
            if (!line.trimmed().isEmpty())
                events << TalkEvent::fromJson(parseJson(line).value_or(Json()));
        }
        return events;
    }
};

} // namespace

TEST_F(TalkPageJourneyTest, TheCustomersTimeGoesToThePagesTheySawUnderTheirLabels)
{
    REQUIRE_MICROPHONE();
    // `app()` stays null until the home screen has made the app-wide controller.
    ASSERT_TRUE(TestEnv::waitUntil([] { return app() != nullptr; }, 10000));
    // The controller is bound only when events are not already going to it, so page events land in
    // this talk.
    if (TalkEvents::bound() != app())
        TalkEvents::bind(app());
    // An empty optional means the start was not refused.
    ASSERT_EQ(TestEnv::run(app()->startTalk()), std::nullopt);
    ASSERT_EQ(app()->status(), TalkSessionStatus::recording);
    // Kept to find the talk's events file after it has finished.
    const QString localId = app()->currentTalk()->clientRequestId;

    // The works, as the home menu opens them, and work 103 in the viewer.
    commonDatas &d = commonDatas::instance();
    // These are the flags the home menu sets before it opens works type 4. The route is then
    // replaced, as the menu replaces it.
    d.changeIsZuopin(true);
    d.changeRouteName(QStringLiteral("artWork"));
    d.changeTypeId(4);
    const RouteTarget works = ScreenTargets::artWork(4);
    navigator->pushReplacement(works.routeName, works.build());
    tap(shownWorkCard(worksOnScreen()->grid(), "103"));
    QPointer<PicLook> viewer;
    // The viewer counts as ready once it has started, shows index 0 and carries work 103's title.
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        viewer = qobject_cast<PicLook *>(navigator->currentWidget());
        return viewer && viewer->started() && viewer->currentIndex() == 0 && viewer->title() == "森林 103";
    }, 15000));

    // 加入清单: the work goes into the customer's first list, and the chooser is closed.
    const QDateTime opened = QDateTime::currentDateTime();
    tap(viewer->findChild<QWidget *>(QStringLiteral("picLookAddToList")));
    // Waits until the chooser has built exactly two rows.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return window.findChildren<OrderDialogRow *>().size() == 2; }, 10000));
    tap(shown<OrderDialogRow>(QStringLiteral("orderDialogRow"))->addButton());
    // A single "addqingdanzuopin" request shows the add reached the server once.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return standin.requestsFor("Qingdan", "addqingdanzuopin").size() == 1; }, 10000));
    tap(shown(QStringLiteral("styledDialogCloseButton")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !d.qingdanformstatus(); }));
    const QDateTime closed = QDateTime::currentDateTime();
    // The chooser is a dialog and not a route, so the viewer is still the current page when it
    // closes.
    ASSERT_EQ(navigator->currentWidget(), viewer.data());

    // Back to the works, the two works compared and back again.
    tap(viewer->findChild<QWidget *>(QStringLiteral("picLookBack")));
    ArtWork *grid = worksOnScreen();
    ASSERT_NE(grid, nullptr);
    // The compare button switches the grid into selection. The two card taps choose 103 and 104
    // before the compare page is started.
    tap(grid->findChild<QWidget *>(QStringLiteral("headerCompareButton")));
    tap(shownWorkCard(grid->grid(), "103"));
    tap(shownWorkCard(grid->grid(), "104"));
    tap(shown<QPushButton>(QStringLiteral("compareSelectStart")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == ArtworkComparePage::kRouteName; }));
    tap(shown(QStringLiteral("compareBack")));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return navigator->currentRouteName() == "artWork"; }));

    // 功能菜单 → 返回首页.
    tap(grid->findChild<QWidget *>(QStringLiteral("headerMenuButton")));
    SidebarHoverText *home = nullptr;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        // Looks for a visible sidebar entry with this text. If several match, the last one found
        // is kept.
        for (SidebarHoverText *entry : window.findChildren<SidebarHoverText *>())
            if (entry->text() == "返回首页" && entry->isVisible())
                home = entry;
        return home != nullptr;
    }, 10000));
    tap(home);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return qobject_cast<Home *>(navigator->currentWidget()) != nullptr; }, 10000));

    // Finishing the talk writes its events file, so everything below reads a finished record.
    ASSERT_EQ(TestEnv::run(app()->finishTalk()), std::nullopt);
    const QList<TalkEvent> events = eventsFile(localId);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().eventType.toStdString(), "session_end");

    // Every page event names a page of the talk's table (or the viewer's own page of a work),
    // never a dialog or a navigator's own name.
    QStringList routes;
    QStringList labels;
    // "login" is left out of the allowed routes and labels, so any page event naming it fails the
    // checks below.
    for (const auto &[route, label] : TalkPageCatalog::entries()) {
        if (route != "login") {
            routes << route;
            labels << label;
        }
    }
    // The viewer's label for a work is allowed in addition to the catalogue's labels.
    labels << "作品详情";
    QStringList entered;
    std::optional<TalkEvent> workEnter;
    std::optional<TalkEvent> workLeave;
    std::optional<TalkEvent> lastLeave;
    // Every page event is checked against the allowed sets. Enters are collected in order, the
    // last leave is remembered, and for picLook the latest enter and leave are kept.
    for (const TalkEvent &e : events) {
        if (e.eventType != "page_enter" && e.eventType != "page_leave")
            continue;
        EXPECT_TRUE(routes.contains(e.routeName)) << e.eventType.toStdString() << ' ' << e.routeName.toStdString();
        EXPECT_TRUE(labels.contains(e.pageName)) << e.eventType.toStdString() << ' ' << e.pageName.toStdString();
        if (e.eventType == "page_enter")
            entered << e.routeName + u' ' + e.pageName;
        else
            lastLeave = e;
        if (e.routeName == "picLook")
            (e.eventType == "page_enter" ? workEnter : workLeave) = e;
    }
    // The chooser adds no entry of its own. Each return from the viewer and from the compare page
    // enters the works list again, which gives six enters.
    EXPECT_EQ(entered.join(" | ").toStdString(),
              "artWork 作品列表 | picLook 作品详情 | artWork 作品列表 | artWorkCompare 作品对比 | artWork 作品列表 | home 首页");

    // The work's stay runs from before the chooser opened to the way back, after it closed.
    ASSERT_TRUE(workEnter && workLeave);
    EXPECT_EQ(workLeave->targetId.toStdString(), "103");
    EXPECT_EQ(workLeave->targetType.toStdString(), "work");
    EXPECT_EQ(workLeave->metadata, Json({{"title", "森林 103"}}));
    EXPECT_LE(workEnter->eventTime, opened);
    EXPECT_GE(workLeave->eventTime, closed);
    // The stay is measured exactly from enter to leave. For example, an enter at t and a leave at
    // t+8.5 s give 8500.
    EXPECT_EQ(workLeave->durationMs, workEnter->eventTime.msecsTo(workLeave->eventTime));

    // The talk ends where it was stopped.
    ASSERT_TRUE(lastLeave);
    // The last leave is the home page, because finishing the talk ends the stay on the page where
    // it was stopped.
    EXPECT_EQ(lastLeave->routeName.toStdString(), "home");
    EXPECT_EQ(lastLeave->pageName.toStdString(), "首页");
}
