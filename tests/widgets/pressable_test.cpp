// A drawn control made pressable: what the keyboard and the accessibility tree can do with it,
// and that both reach the control's own click handling.
#include "widgets/focus_ring.h"
#include "widgets/pressable.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A drawn widget that acts on a release inside itself after a press, as the app's controls do.
class ClickCounter final : public QWidget
{
public:
    using QWidget::QWidget;
    // Counts completed press-release pairs; the tests read it before and after an action to tell
    // whether a key or an accessibility press reached the mouse handlers.
    int clicks = 0;

protected:
    // Only a left press arms a click; accepting keeps the press from being passed on to the
    // parent.
    void mousePressEvent(QMouseEvent *event) override
    {
        _pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Whatever Pressable sends for a key or an accessibility press must therefore be a left
        // press followed by a release inside rect() for clicks to rise.
        if (_pressed && rect().contains(event->position().toPoint()))
            ++clicks;
        // Cleared on every release, so a later release with no press before it cannot count.
        _pressed = false;
    }

private:
    bool _pressed = false;
};

class PressableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Switched on before the widgets are built so that the tests can query the accessible
        // interfaces of the control.
        QAccessible::setActive(true);
        auto *column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        field->setAccessibleName(QStringLiteral("账号"));
        control = new ClickCounter(&window);
        control->setAccessibleName(QStringLiteral("下载中心"));
        // A fixed 40 by 40 size gives the control a known rect for the release check and for the
        // focus ring tests.
        control->setFixedSize(40, 40);
        column->addWidget(field);
        column->addWidget(control);
        // Attached after the name and size are set and before the window shows; every test reads
        // role, name and actions through what this attaches.
        Pressable::attach(control);
        window.show();
        // Tab traversal and key clicks need an active window, so SetUp waits for activation and
        // fails the test if it never comes.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Queried on each call rather than kept, so a change such as setEnabled is read fresh.
    QAccessibleInterface *tree() const { return QAccessible::queryAccessibleInterface(control); }
    // Dereferences the action interface without a check; the first test asserts that it exists
    // before calling this.
    void press() const { tree()->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }

    // The window is the parent of the field and the control, so both go away with the fixture.
    QWidget window;
    QLineEdit *field = nullptr;
    ClickCounter *control = nullptr;
};

TEST_F(PressableTest, TheTreeShowsAButtonWhosePressIsAClick)
{
    QAccessibleInterface *iface = tree();
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), "下载中心");
    EXPECT_TRUE(iface->state().focusable);
    ASSERT_TRUE(iface->actionInterface());
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press();
    EXPECT_EQ(control->clicks, 1);

    // Once disabled, both paths must be refused: the press action leaves the action list, and
    // neither the accessibility press nor Space moves clicks from 1.
    control->setEnabled(false);
    EXPECT_TRUE(tree()->state().disabled);
    EXPECT_FALSE(tree()->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press();
    QTest::keyClick(control, Qt::Key_Space);
    EXPECT_EQ(control->clicks, 1) << "a disabled control stays unpressed";
}

TEST_F(PressableTest, TabReachesItAndSpaceOrEnterPressesIt)
{
    field->setFocus();
    // Focus reaching the control by Tab from the field shows that the attached control takes tab
    // focus.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control);
    // Space, Return and keypad Enter each add one click; Space with Control and a plain letter add
    // none.
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    } cases[] = {{Qt::Key_Space, Qt::NoModifier, 1},  {Qt::Key_Return, Qt::NoModifier, 1},
                 {Qt::Key_Enter, Qt::KeypadModifier, 1}, {Qt::Key_Space, Qt::ControlModifier, 0},
                 {Qt::Key_A, Qt::NoModifier, 0}};
    for (const Case &c : cases) {
        // Counted as a difference so that each case is judged on its own, whatever came before.
        const int before = control->clicks;
        QTest::keyClick(control, c.key, c.modifiers);
        EXPECT_EQ(control->clicks - before, c.clicks) << c.key << " " << int(c.modifiers);
    }
    // A held key presses once.
    const int before = control->clicks;
    // The last argument marks the event as an auto-repeat, as a held key sends; it must not add a
    // click.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(control, &repeat);
    EXPECT_EQ(control->clicks, before);
}

TEST_F(PressableTest, AToggleTellsWhetherItIsOn)
{
    // Attaching again with a role gives back the Pressable; until setChecked is called the control
    // does not read as checkable.
    Pressable *pressable = Pressable::attach(control, QAccessible::PageTab);
    EXPECT_FALSE(tree()->state().checkable) << "a plain button is no toggle";
    pressable->setChecked(true);
    EXPECT_EQ(tree()->role(), QAccessible::PageTab);
    EXPECT_TRUE(tree()->state().checkable);
    EXPECT_TRUE(tree()->state().checked);
    pressable->setChecked(false);
    EXPECT_FALSE(tree()->state().checked);
}

TEST_F(PressableTest, TheFocusRingCirclesTheControlReachedByKeyboardOnly)
{
    // The ring counts as shown only when it exists under the window, is visible and follows this
    // control.
    const auto ringShown = [&] {
        auto *ring = window.findChild<FocusRing *>();
        return ring && ring->isVisible() && ring->widget() == control;
    };
    // A mouse click first, then focus given in code, so no key led to the focus.
    QTest::mouseClick(field, Qt::LeftButton);
    control->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(ringShown()) << "focus given without a key shows no ring to a mouse user";

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(ringShown());
    auto *ring = window.findChild<FocusRing *>();
    EXPECT_TRUE(ring->geometry().contains(control->geometry()));
    // Shift+Backtab moves focus back to the line edit, which draws its own focus, so the ring must
    // hide.
    QTest::keyClick(control, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(ring->isVisible()) << "a field shows its own focus";
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(ringShown());
    // A mouse click on the field after keyboard focus hides the ring again.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_FALSE(ring->isVisible()) << "a click ends the keyboard's ring";
}

TEST_F(PressableTest, TheRingOfAControlAtTheEdgeOfItsRowIsWhole)
{
    // A row of round buttons that ends where its last button ends, as the home buttons' row does.
    window.resize(400, 300);
    auto *row = new QWidget(&window);
    // The row is exactly the button's size, so a ring wider than 40 pixels can only fit inside
    // some widget above the row, never inside the row itself.
    row->setGeometry(200, 10, 40, 40);
    auto *last = new ClickCounter(row);
    last->setAccessibleName(QStringLiteral("功能菜单"));
    last->setGeometry(0, 0, 40, 40);
    Pressable::attach(last);
    row->show();
    field->setFocus();
    // Tabs until the new button has focus, with four tries as the bound so a broken tab order
    // fails the assert rather than looping.
    for (int i = 0; i < 4 && QApplication::focusWidget() != last; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), last);
    auto *ring = window.findChild<FocusRing *>();
    ASSERT_TRUE(ring && ring->isVisible() && ring->widget() == last);
    // The button's top-left is mapped into the ring's parent so both rects are compared in the
    // same coordinates.
    const QRect around(last->mapTo(ring->parentWidget(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(ring->geometry().contains(around)) << "the ring circles the control";
    EXPECT_GT(ring->geometry().width(), around.width());
    EXPECT_TRUE(ring->parentWidget()->rect().contains(ring->geometry())) << "nothing of the ring is cut off";
}

} // namespace
