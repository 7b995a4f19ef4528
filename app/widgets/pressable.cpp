/*
 * attach gives a widget one Pressable child object, found later through its object name by of().
 * That object filters the widget's key presses and turns Space, Return and Enter into press().
 * press runs the stored callback or sends a synthetic left click at the centre. The first attach
 * installs the accessibility factory. Changes to the checkable or checked state are reported only
 * while accessibility is active.
 */
#include "widgets/pressable.h"

#include "widgets/focus_ring.h"
#include "widgets/pressable_accessible.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

bool isActivationKey(const QKeyEvent *event)
{
    // The keypad flag is ignored so the keypad Enter counts, but any other modifier, such as
    // Ctrl+Space, passes through.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

} // namespace

Pressable::Pressable(QWidget *control, QAccessible::Role role, std::function<void()> activate)
    : QObject(control)
    , _control(control)
    , _role(role)
    , _activate(std::move(activate))
{
    // of() finds this object among the widget's direct children by this name.
    setObjectName(QStringLiteral("pressable"));
}

Pressable *Pressable::attach(QWidget *control, QAccessible::Role role, std::function<void()> activate)
{
    if (!control)
        return nullptr;
    // A second attach never adds a second filter: it replaces the role, and the callback only if
    // one is given.
    if (Pressable *existing = of(control)) {
        existing->_role = role;
        if (activate)
            existing->_activate = std::move(activate);
        return existing;
    }
    PressableAccessible::installFactory();
    FocusRing::follow();
    auto *pressable = new Pressable(control, role, std::move(activate));
    // Tab reaches it; a click does not take the focus from a field being typed in.
    if (control->focusPolicy() == Qt::NoFocus)
        control->setFocusPolicy(Qt::TabFocus);
    control->installEventFilter(pressable);
    // An interface cached for the widget before attach would hide the new one; deleting it makes
    // the next query go through the factory.
    PressableAccessible::forgetPlainInterface(control);
    return pressable;
}

Pressable *Pressable::of(const QObject *control)
{
    return control ? control->findChild<Pressable *>(QStringLiteral("pressable"), Qt::FindDirectChildrenOnly) : nullptr;
}

void Pressable::setCheckable(bool checkable)
{
    if (_checkable == checkable)
        return;
    _checkable = checkable;
    if (_control && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checkable = true;
        QAccessibleStateChangeEvent event(_control, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void Pressable::setChecked(bool checked)
{
    // Setting a checked state makes the control a toggle.
    _checkable = true;
    if (_checked == checked)
        return;
    _checked = checked;
    if (_control && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(_control, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void Pressable::press()
{
    // Keyboard and accessibility presses do nothing on a disabled or destroyed control.
    if (!_control || !_control->isEnabled())
        return;
    if (_activate) {
        // The handler may delete the control and this with it; keep a copy of the callback.
        const auto activate = _activate;
        activate();
        return;
    }
    clickAtCentre();
}

void Pressable::clickAtCentre()
{
    // The QPointer lets the release be skipped if handling the press deleted the control.
    QPointer<QWidget> control = _control;
    const QPointF centre = QRectF(control->rect()).center();
    const QPointF global = control->mapToGlobal(centre);
    // The press carries the left button as held and the release carries none, as a real click
    // does.
    QMouseEvent down(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &down);
    if (!control)
        return;
    QMouseEvent up(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &up);
}

bool Pressable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _control && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isActivationKey(key)) {
            // Auto-repeats are swallowed without a press, so holding Space presses once.
            if (!key->isAutoRepeat())
                press();
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
