/*
 * Drives a Navigator that sits inside a plain window through pushes, pops, replacements, removals
 * and dialog routes. A Recorder observer turns every callback into a line of text, so one
 * comparison checks a whole sequence of events and their order. Popped and removed pages are
 * checked to be deleted only after deferred deletions are flushed. The same fixture also checks
 * AppRouteObserver's covered and uncovered calls, the global navigator pointer, clicks on a
 * dialog's barrier, and where the focus goes when a dialog closes.
 */
#include "commons/ui/app_route_observer.h"
#include "commons/ui/navigator.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each line names the route and the one it lands over, lands on or replaces; a missing route
// prints as "-", as for the first push.
struct Recorder final : RouteObserver
{
    QStringList events;
    static QString n(Route *r) { return r ? r->name() : QStringLiteral("-"); }
    void didPush(Route *r, Route *p) override { events << "push " + n(r) + " over " + n(p); }
    void didPop(Route *r, Route *p) override { events << "pop " + n(r) + " to " + n(p); }
    // The first argument is the new route and the second the old, but the text names the old one
    // first: "replace login by home" means home took login's place.
    void didReplace(Route *r, Route *o) override { events << "replace " + n(o) + " by " + n(r); }
    void didRemove(Route *r, Route *p) override { events << "remove " + n(r) + " above " + n(p); }
};

// Counts how often its subscribed page was covered by a pushed page and uncovered again by a pop.
struct Screen final : RouteAware
{
    int covered = 0;
    int uncovered = 0;
    void didPushNext() override { ++covered; }
    void didPopNext() override { ++uncovered; }
};

class NavigatorTest : public ::testing::Test
{
protected:
    // The navigator is added as an observer before any push, so even the first push of each test
    // is recorded; it is a child of the window, which owns and deletes it.
    void SetUp() override
    {
        window.resize(800, 600);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        navigator->addObserver(&recorder);
        window.show();
    }
    QWidget window;
    Navigator *navigator = nullptr;
    Recorder recorder;
};

} // namespace

TEST_F(NavigatorTest, PushShowsTheNewPageAndPopReturnsWithResult)
{
    navigator->push("home", new QLabel("home"));
    QPointer<QWidget> details = new QLabel("details");
    Route *route = navigator->push("details", details);
    EXPECT_EQ(navigator->currentRouteName(), "details");
    EXPECT_EQ(navigator->currentWidget(), details);
    EXPECT_TRUE(navigator->canPop());
    EXPECT_EQ(Navigator::routeOf(details), route);

    QVariant result;
    // The coroutine starts at once and suspends on popped(); the named task keeps it alive until
    // the pop resumes it with the pop's argument.
    auto waiter = [&]() -> QCoro::Task<> { result = co_await route->popped(); };
    auto task = waiter();
    EXPECT_TRUE(navigator->pop(42));
    // Events are allowed to run until the coroutine has stored the popped value, rather than
    // checking right after the pop.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return result.isValid(); }));
    EXPECT_EQ(result.toInt(), 42);
    EXPECT_EQ(navigator->currentRouteName(), "home");
    // The popped page is only scheduled for deletion; flushing deferred deletions is what turns
    // the QPointer null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(details.isNull());

    // Popping the root returns false and keeps it, and the recorder gets no event for the refused
    // pop.
    EXPECT_FALSE(navigator->pop()); // the first route stays
    EXPECT_EQ(navigator->routes().size(), 1);
    EXPECT_EQ(recorder.events, (QStringList{"push home over -", "push details over home", "pop details to home"}));
}

TEST_F(NavigatorTest, ReplaceAndRemoveAllTellObserversAndDropOldPages)
{
    navigator->push("login", new QLabel);
    QPointer<QWidget> home = new QLabel;
    // login is removed without a pop: the recorder reports it as a replace, and the old page is
    // deleted later, as checked at the end.
    navigator->pushReplacement("home", home);
    navigator->push("artWork", new QLabel);
    navigator->push("picLook", new QLabel);
    // The new login is reported as pushed first; then the routes below it are removed from the top
    // down, each reported with the route left beneath it, down to "-".
    navigator->pushAndRemoveAll("login", new QLabel);

    EXPECT_EQ(navigator->routes().size(), 1);
    EXPECT_EQ(navigator->currentRouteName(), "login");
    EXPECT_EQ(recorder.events, (QStringList{"push login over -", "replace login by home", "push artWork over home",
                                            "push picLook over artWork", "push login over picLook",
                                            "remove picLook above artWork", "remove artWork above home",
                                            "remove home above -"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.isNull());
}

TEST_F(NavigatorTest, PushAndRemoveUntilKeepsTheMatchingRoute)
{
    navigator->push("home", new QLabel);
    navigator->push("artWork", new QLabel);
    navigator->push("picLook", new QLabel);
    // Routes under the new one are dropped until the predicate holds, so home and everything under
    // it stay.
    navigator->pushAndRemoveUntil("downLoad", new QLabel, [](const Route *r) { return r->name() == "home"; });
    QStringList names;
    for (Route *r : navigator->routes())
        names << r->name();
    EXPECT_EQ(names, (QStringList{"home", "downLoad"}));
}

TEST_F(NavigatorTest, DialogRouteCoversTheWindowAndPopsLikeAPage)
{
    QLabel *page = new QLabel;
    navigator->push("home", page);
    QPointer<QLabel> content = new QLabel("dialog");
    // A dialog route is not a page: the page under it stays the current widget, and the content is
    // reparented into a barrier that covers the window.
    Route *dialog = navigator->pushDialog("dialog", content);
    EXPECT_FALSE(dialog->isPage());
    EXPECT_EQ(navigator->currentWidget(), page); // the page stays under the dialog
    QWidget *barrier = content->parentWidget();
    ASSERT_TRUE(barrier);
    EXPECT_EQ(barrier->geometry(), window.rect());
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(Navigator::of(content), navigator);

    window.resize(900, 700);
    // The barrier follows the window's new size, but only once events have run, so the test waits
    // for it.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return barrier->geometry() == window.rect(); }));

    // A veto makes maybePop report the back request as handled while the dialog stays on top.
    dialog->setWillPop([] { return false; });
    EXPECT_TRUE(navigator->maybePop()); // handled by the dialog's own veto
    EXPECT_EQ(navigator->currentRoute(), dialog);
    // An empty function removes the veto, so the next maybePop really pops the dialog.
    dialog->setWillPop({});
    EXPECT_TRUE(navigator->maybePop());
    EXPECT_EQ(navigator->currentRouteName(), "home");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(content.isNull());
    // At the root there is nothing to pop, so the request is reported as not handled.
    EXPECT_FALSE(navigator->maybePop()); // nothing below the root
}

TEST_F(NavigatorTest, AppRouteObserverTellsACoveredPageAndIgnoresDialogs)
{
    AppRouteObserver observer;
    navigator->addObserver(&observer);
    Route *home = navigator->push("home", new QLabel);
    Screen screen;
    observer.subscribe(&screen, home);

    // Pushing and popping a dialog over the subscribed page leaves both counters at zero.
    navigator->pushDialog("settings", new QLabel);
    navigator->pop();
    EXPECT_EQ(screen.covered, 0);
    EXPECT_EQ(screen.uncovered, 0);

    navigator->push("downLoad", new QLabel);
    EXPECT_EQ(screen.covered, 1);
    navigator->pop();
    EXPECT_EQ(screen.uncovered, 1);

    // Once unsubscribed, a further page push no longer reaches the screen.
    observer.unsubscribe(&screen);
    EXPECT_FALSE(observer.isSubscribed(&screen));
    navigator->push("downLoad", new QLabel);
    EXPECT_EQ(screen.covered, 1);
    // The observer lives on the stack of this test, so it is taken off a navigator that outlives
    // the test body.
    navigator->removeObserver(&observer);
}

TEST_F(NavigatorTest, GlobalNavigatorFollowsItsLifetime)
{
    Navigator::setGlobal(navigator);
    EXPECT_EQ(Navigator::global(), navigator);
    // Deleting the navigator is enough to clear the global pointer; no explicit reset is made.
    delete navigator;
    EXPECT_EQ(Navigator::global(), nullptr);
}

TEST_F(NavigatorTest, ABarrierClickClosesOnlyADialogThatAllowsIt)
{
    navigator->push("home", new QLabel("home"));
    auto *content = new QLabel("content");
    content->setFixedSize(200, 100);
    navigator->pushDialog("fixed", new QLabel("stays"));
    // Only this dialog is pushed with the trailing true that lets a barrier click close it; the
    // "fixed" dialog below uses the default.
    navigator->pushDialog("dismissible", content, {}, true);
    // Pending events run before the clicks, so both dialogs are in place when they are hit.
    QCoreApplication::processEvents();
    QWidget *barrier = content->parentWidget();
    ASSERT_NE(barrier, nullptr);

    // A click on the content itself keeps it.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(navigator->currentRouteName(), "dismissible");
    // A point near the barrier's corner, away from the content, closes the dismissible dialog and
    // uncovers "fixed".
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(navigator->currentRouteName(), "fixed");

    // The dialog without the option ignores clicks beside it.
    QWidget *fixedBarrier = navigator->currentRoute()->widget()->parentWidget();
    QTest::mouseClick(fixedBarrier, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(navigator->currentRouteName(), "fixed");
}

// A dialog that closes gives the focus back to the control that had it, as a closing window does,
// whether it is closed by Escape or popped.
TEST_F(NavigatorTest, AClosedDialogGivesTheFocusBackToTheControlThatOpenedIt)
{
    auto *page = new QWidget;
    auto *first = new QPushButton("first", page);
    auto *opener = new QPushButton("opener", page);
    opener->move(0, 40);
    navigator->push("home", page);
    // Focus can only be given inside a shown, active window, so the test waits for exposure and
    // activates it first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    opener->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(opener->hasFocus());

    // Both ways of closing run over the same page, so each must hand the focus back to the opener.
    for (const bool byEscape : {true, false}) {
        auto *content = new QLineEdit;
        navigator->pushDialog("dialog", content);
        content->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(content->hasFocus());
        if (byEscape)
            QTest::keyClick(content, Qt::Key_Escape);
        else
            navigator->pop();
        EXPECT_EQ(navigator->currentRouteName(), "home") << byEscape;
        EXPECT_TRUE(opener->hasFocus()) << byEscape << " focus on "
                                        << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "nothing");
    }
    // The focus went back to the opener itself and not to the first control in the tab order.
    EXPECT_FALSE(first->hasFocus());

    // A dialog over a dialog gives it back to the control inside the one below.
    auto *lower = new QWidget;
    auto *lowerField = new QLineEdit(lower);
    navigator->pushDialog("lower", lower);
    lowerField->setFocus(Qt::OtherFocusReason);
    auto *upper = new QLineEdit;
    navigator->pushDialog("upper", upper);
    upper->setFocus(Qt::OtherFocusReason);
    // Popping the upper dialog gives the focus to the field inside the lower dialog, not to the
    // page under both.
    navigator->pop();
    EXPECT_TRUE(lowerField->hasFocus());
}
