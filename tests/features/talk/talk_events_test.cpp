/*
 * Checks the talk event pipeline. It covers route-to-label mapping, the tracker that buffers
 * events only for a recording talk and pairs page_leave with the next page_enter, the navigator
 * observer that turns pushes and pops into page reports, and the static TalkEvents calls that
 * forward to a bound target. A hand-moved clock is injected through setClockForTests, so offsets
 * and stays are exact. drain returns the buffered events and empties the buffer.
 */
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "support/test_env.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_event_tracker.h"
#include "features/talk/talk_events.h"
#include "features/talk/talk_page_catalog.h"
#include "features/talk/talk_page_label.h"
#include "features/talk/talk_route_observer.h"

#include <QLabel>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

// The customer id is left empty, so customer targets fall back to the phone.
TalkSession recordingTalk()
{
    TalkSession s;
    s.talkSessionId = "TS1";
    s.clientRequestId = "TS1";
    s.userId = "sales";
    s.customerPhone = "13800000000";
    s.startedAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0));
    s.status = TalkSessionStatus::recording;
    return s;
}

// A clock the test moves by hand.
struct Clock
{
    // One second after the talk's start, so an event at this time has offsetMs 1000.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(10, 0, 1));
    void advance(int ms) { now = now.addMSecs(ms); }
};

QStringList typesOf(const QList<TalkEvent> &events)
{
    QStringList types;
    for (const TalkEvent &e : events)
        types << e.eventType;
    return types;
}

// A bound controller that feeds a tracker, as the talk controller does.
class TrackingTarget final : public TalkEventTarget
{
public:
    TalkEventTracker tracker;
    // Reasons passed to prepareForExit, in call order.
    QStringList exits;
    // Counts ensureExitGuards calls; binding is expected to make exactly one.
    int guards = 0;

    void onPageEnter(const QString &page, const QString &route, const QString &targetId, const QString &targetName,
                     const QString &targetType) override
    {
        tracker.onPageEnter(page, route, targetId, targetName, targetType);
    }
    void trackClick(const QString &action, const Json &metadata, const std::optional<QString> &pageName,
                    const QString &targetId, const QString &targetName, const QString &targetType) override
    {
        tracker.trackClick(action, metadata, pageName, targetId, targetName, targetType);
    }
    void onRouteNameChanged(const QString &route) override { tracker.onRouteNameChanged(route); }
    QCoro::Task<> ensureExitGuards() override
    {
        ++guards;
        co_return;
    }
    QCoro::Task<> prepareForExit(QString reason) override
    {
        exits << reason;
        co_return;
    }
};

} // namespace

TEST(TalkPageLabels, CatalogAndObserverLabels)
{
    // The catalog holds 13 entries.
    EXPECT_EQ(TalkPageCatalog::entries().size(), 13);
    // Each row is route, catalog label, and the label the observer reports. They differ for the
    // empty route, which has a catalog label but no observed one, and for "login", which is
    // observed as its route name. An uncatalogued route such as "settings" is reported under its
    // own name.
    const QList<std::tuple<QString, QString, QString>> rows = {
        {"", "未知页面", ""},         {"login", "登录", "login"},        {"home", "首页", "首页"},
        {"qingDan", "查看清单", "查看清单"}, {"artWorkCompare", "作品对比", "作品对比"}, {"settings", "settings", "settings"},
    };
    for (const auto &[route, label, observed] : rows) {
        EXPECT_EQ(TalkPageCatalog::labelOf(route), label) << route.toStdString();
        EXPECT_EQ(TalkPageLabel::fromRouteName(route), observed) << route.toStdString();
    }
    // The navigator's names of the pages the talk knows, and of routes that are no such page.
    const QList<QPair<QString, QString>> navigatorRoutes = {
        {"artWorkCompare", "artWorkCompare"}, {"downLoad", "downLoad"},       {"qingDanNet", "qingDan"},
        {"qingDetailNet", "qingDetail"},       {"artWorkCate", "artWorkcate"}, {"orderDialog", ""},
        {"downloadDetails", ""},               {"login", ""},                  {"", ""},
    };
    // Navigator names map to talk routes: the Net suffix is dropped, "artWorkCate" becomes
    // "artWorkcate", and dialogs, download details, login and the empty name map to no page.
    for (const auto &[navigatorRoute, page] : navigatorRoutes)
        EXPECT_EQ(TalkPageLabel::pageRouteOf(navigatorRoute), page) << navigatorRoute.toStdString();
}

TEST(TalkEventTracker, RecordsOnlyWhileRecording)
{
    Clock clock;
    TalkEventTracker tracker;
    tracker.setClockForTests([&clock] { return clock.now; });
    // With no talk attached, the click is dropped.
    tracker.trackClick("查看作品", Json::object(), std::nullopt, "w1", "", "work");
    EXPECT_EQ(tracker.buffered(), 0);
    // Starting and stopping talks also record nothing; only the recording status records.
    for (TalkSessionStatus status : {TalkSessionStatus::starting, TalkSessionStatus::stopping}) {
        TalkSession talk = recordingTalk();
        talk.status = status;
        tracker.attach(talk);
        tracker.trackClick("查看作品", Json::object(), std::nullopt, "w1", "", "work");
        tracker.onRouteNameChanged("artWork");
        EXPECT_EQ(tracker.buffered(), 0);
    }
}

TEST(TalkEventTracker, PagesLeaveThenEnterAndCarryTheirStay)
{
    Clock clock;
    TalkEventTracker tracker;
    tracker.setClockForTests([&clock] { return clock.now; });
    tracker.attach(recordingTalk());
    // Recorded at 10:00:01, one second after the start, so the offset is 1000. It targets the
    // customer.
    tracker.track("开始讲单", "session_start", {.pageName = QString("首页"), .routeName = QString("home")});
    tracker.onRouteNameChanged("qingDan");
    // The stay on qingDan grows to 2500 ms before the route changes.
    clock.advance(2500);
    // The same page again: a blank name changes nothing, a new name only the title.
    tracker.onPageEnter("查看清单", "qingDan");
    tracker.onPageEnter("查看清单", "qingDan", "", "秋季清单");
    tracker.trackClick("新建清单", Json::object(), std::nullopt, "L1", "", "qingdan");
    // Leaving for artWork closes qingDan with its 2500 ms stay and title, then enters artWork.
    tracker.onRouteNameChanged("artWork");
    clock.advance(-100000); // a clock set back: no negative stays or offsets
    // Detaching closes the open artWork page.
    tracker.detach();

    const QList<TalkEvent> events = tracker.drain();
    EXPECT_EQ(typesOf(events), QStringList({"session_start", "page_enter", "click", "page_leave", "page_enter", "page_leave"}));
    const TalkEvent &start = events.at(0);
    EXPECT_EQ(start.targetType, "customer");
    EXPECT_EQ(start.targetId, "13800000000"); // the phone when the id is empty
    EXPECT_EQ(start.offsetMs, 1000);
    // Only page_leave events carry a stay.
    EXPECT_FALSE(start.durationMs);
    EXPECT_EQ(events.at(1).actionName, "进入「查看清单」");
    EXPECT_EQ(events.at(1).targetType, "page");
    EXPECT_EQ(events.at(1).targetId, "qingDan");
    EXPECT_EQ(events.at(2).pageName, "查看清单"); // a click without a page takes the current one
    EXPECT_EQ(events.at(2).routeName, "qingDan");
    const TalkEvent &leave = events.at(3);
    EXPECT_EQ(leave.actionName, "离开「查看清单」");
    EXPECT_EQ(leave.durationMs, 2500);
    EXPECT_EQ(leave.metadata, Json({{"title", "秋季清单"}}));
    EXPECT_EQ(events.at(4).pageName, "作品列表");
    // The clock moved back, so the stay and offset are kept at 0 rather than negative.
    EXPECT_EQ(events.at(5).durationMs, 0);
    EXPECT_EQ(events.at(5).offsetMs, 0);
    EXPECT_TRUE(tracker.drain().isEmpty());
}

TEST(TalkEventTracker, TargetsAndTitles)
{
    Clock clock;
    TalkEventTracker tracker;
    tracker.setClockForTests([&clock] { return clock.now; });
    TalkSession talk = recordingTalk();
    // A set customer id is used as the target instead of the phone.
    talk.customerId = "c7";
    tracker.attach(talk);
    tracker.track("结束讲单", "session_end");
    tracker.track("录音被系统中断", "interruption", {.pageName = QString("首页"), .routeName = QString("")});
    // The title is trimmed and merged into the click's metadata beside its own keys.
    tracker.trackClick("查看作品", Json({{"k", 1}}), QString("作品列表"), "w9", "  样片A ", "work");
    const QList<TalkEvent> events = tracker.drain();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.at(0).targetId, "c7");
    EXPECT_EQ(events.at(1).targetType, "page");
    EXPECT_EQ(events.at(1).targetId, "首页"); // the label when the route is empty
    EXPECT_EQ(events.at(2).metadata, Json({{"k", 1}, {"title", "样片A"}}));
}

// Walks the navigator through replacements, dialogs and nested pushes. Dialog routes and unknown
// routes report no page. Pages that were replaced report an enter only after the pages pushed over
// them are popped.
TEST(TalkRouteObserver, DialogsAreNoPagesAndPagesComeBackUnderTheirLabels)
{
    Clock clock;
    TrackingTarget sink;
    sink.tracker.setClockForTests([&clock] { return clock.now; });
    TalkEvents::bind(&sink);
    // The guard unbinds even when an assertion fails, so later tests start unbound.
    const auto unbind = qScopeGuard([&] { TalkEvents::unbind(&sink); });
    sink.tracker.attach(recordingTalk());
    Navigator navigator;
    navigator.addObserver(talkRouteObserver());

    // The viewer replaces the works and reports its work itself; the add-to-list chooser and a
    // new-list form over it close, one by a pop and one by a removal, and the work's stay goes on
    // through and after both.
    navigator.push("artWork", new QLabel("works"));
    navigator.pushReplacement("picLook", new QLabel("viewer"));
    // The viewer reports its own page, work id and title.
    TalkEvents::page("作品详情", "picLook", "103", "森林", "work");
    clock.advance(1000);
    Route *chooser = navigator.pushDialog("orderDialog", new QLabel("chooser"));
    navigator.pushDialog("orderFormNet", new QLabel("form"));
    clock.advance(2000);
    navigator.pop();
    navigator.removeRoute(chooser);
    // 1000 + 2000 + 3000 ms pass on the viewer, dialogs included, which is the 6000 ms stay
    // checked below.
    clock.advance(3000);
    // Server list details replace the viewer; the download center and one of its own pages are
    // pushed over them and popped again.
    navigator.pushReplacement("qingDetailNet", new QLabel("details"));
    navigator.push("downLoad", new QLabel("download center"));
    navigator.push("downloadDetails", new QLabel("download details"));
    navigator.pop();
    navigator.pop();
    // The compare page over the level-3 category screen; the sign-in screen is no talk page.
    navigator.pushReplacement("artWorkCate", new QLabel("category"));
    navigator.push("artWorkCompare", new QLabel("compare"));
    navigator.pop();
    // The sign-in route maps to no page, so it adds no enter.
    navigator.pushAndRemoveAll("login", new QLabel("login"));

    QStringList pages;
    std::optional<TalkEvent> workLeave;
    for (const TalkEvent &e : sink.tracker.drain()) {
        if (e.eventType == "page_enter")
            pages << e.routeName + u' ' + e.pageName;
        if (e.eventType == "page_leave" && e.routeName == "picLook")
            workLeave = e;
    }
    EXPECT_EQ(pages, QStringList({"artWork 作品列表", "picLook 作品详情", "downLoad 下载中心", "qingDetail 清单详情",
                                  "artWorkCompare 作品对比", "artWorkcate 作品分类"}));
    ASSERT_TRUE(workLeave);
    EXPECT_EQ(workLeave->pageName, "作品详情");
    EXPECT_EQ(workLeave->targetId, "103");
    EXPECT_EQ(workLeave->metadata, Json({{"title", "森林"}}));
    EXPECT_EQ(workLeave->durationMs, 6000) << "the stay after the dialogs counts for the work";
}

// With no target bound, page, click, route and forceStopAndClear calls record nothing and must not
// fail. titleOf reads a title from arbitrary JSON.
TEST(TalkEvents, UnboundReportsAreDroppedAndTitlesRead)
{
    TalkEvents::unbind(TalkEvents::bound());
    TalkEvents::page("首页", "home");
    TalkEvents::click("查看作品", "w1", "work");
    TalkEvents::route("home");
    TestEnv::run(TalkEvents::forceStopAndClear());

    // A null title is skipped for a non-null name, which is trimmed.
    EXPECT_EQ(TalkEvents::titleOf(Json({{"title", nullptr}, {"name", " 名字 "}})), "名字");
    EXPECT_EQ(TalkEvents::titleOf(Json({{"product_name", "套系"}})), "套系");
    // A bare number becomes its text. Null JSON, and an object without a title-like key, give an
    // empty title.
    EXPECT_EQ(TalkEvents::titleOf(Json(42)), "42");
    EXPECT_EQ(TalkEvents::titleOf(Json()), "");
    EXPECT_EQ(TalkEvents::titleOf(Json({{"id", 5}, {"details", Json::array()}})), "");
}

// A route set in the shared data and navigator routes both reach the bound tracker.
// forceStopAndClear asks the target to exit with "kicked_offline". Reports made after unbinding,
// such as "filmVideo", are dropped.
TEST(TalkEvents, RoutesFromSharedStateAndNavigatorReachABoundRecordingTalk)
{
    TrackingTarget sink;
    TalkEvents::bind(&sink);
    // bind calls ensureExitGuards once.
    EXPECT_EQ(sink.guards, 1);
    sink.tracker.attach(recordingTalk());

    // Yields the first page_enter, "price".
    commonDatas::instance().changeRouteName("price");
    Navigator navigator;
    navigator.addObserver(talkRouteObserver());
    navigator.push("home", new QLabel("home"));
    navigator.push("artWorkCompare", new QLabel("compare"));
    navigator.pop();
    // An unnamed route is no page, so popping it leaves home current without a second enter.
    navigator.push("", new QLabel("unnamed"));
    navigator.pop(); // the page below ("home") becomes current again
    TalkEvents::click("查看套系", "p1", "package", Json::object(), QString("套系报价"), "婚纱套系");
    // Calls prepareForExit on the bound target with "kicked_offline", as the exits check below
    // confirms.
    TestEnv::run(TalkEvents::forceStopAndClear());
    TalkEvents::unbind(&sink);
    TalkEvents::route("filmVideo");

    QStringList pages;
    for (const TalkEvent &e : sink.tracker.drain()) {
        if (e.eventType == "page_enter")
            pages << e.routeName;
    }
    EXPECT_EQ(pages, QStringList({"price", "home", "artWorkCompare", "home"}));
    EXPECT_EQ(sink.exits, QStringList{"kicked_offline"});
}
