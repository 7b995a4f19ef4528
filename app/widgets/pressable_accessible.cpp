/*
 * An accessibility interface for widgets that carry a Pressable. The factory, installed once,
 * builds one for any widget where Pressable::of finds a pressable, and returns null otherwise so
 * Qt's default interface applies. Role, state and actions are read live from the Pressable, and
 * the press and toggle actions both go to Pressable::press.
 */
#include "widgets/pressable_accessible.h"

#include "widgets/pressable.h"

#include <QWidget>

namespace {

QAccessibleInterface *pressableFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (Pressable *pressable = Pressable::of(object))
        return new PressableAccessible(static_cast<QWidget *>(object), pressable);
    return nullptr;
}

} // namespace

PressableAccessible::PressableAccessible(QWidget *control, Pressable *pressable)
    : QAccessibleWidget(control, pressable->role())
    , _pressable(pressable)
{
}

QAccessible::Role PressableAccessible::role() const
{
    // Reading the role live lets a later setRole show without building a new interface.
    return _pressable ? _pressable->role() : QAccessibleWidget::role();
}

QAccessible::State PressableAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // A menu button tells that its press opens more choices.
    if (role() == QAccessible::ButtonMenu)
        state.hasPopup = true;
    if (_pressable && _pressable->isCheckable()) {
        state.checkable = true;
        state.checked = _pressable->isChecked();
        // For tabs and list items, selected mirrors checked.
        if (role() == QAccessible::PageTab || role() == QAccessible::ListItem)
            state.selected = _pressable->isChecked();
    }
    return state;
}

QStringList PressableAccessible::actionNames() const
{
    QStringList names;
    // A disabled widget offers no press or toggle; the base class's actions follow without
    // duplicates.
    if (_pressable && widget()->isEnabled()) {
        names << pressAction();
        if (_pressable->isCheckable())
            names << toggleAction();
    }
    for (const QString &name : QAccessibleWidget::actionNames())
        if (!names.contains(name))
            names << name;
    return names;
}

void PressableAccessible::doAction(const QString &actionName)
{
    // A toggle is honoured only for checkable controls, and it does the same as a press.
    if (_pressable && (actionName == pressAction() || (actionName == toggleAction() && _pressable->isCheckable()))) {
        _pressable->press();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void PressableAccessible::installFactory()
{
    // A function-local static is initialised once, so repeated attach calls install the factory
    // only once.
    static const bool installed = [] {
        QAccessible::installFactory(pressableFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

void PressableAccessible::forgetPlainInterface(QWidget *control)
{
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(control);
    // An interface that is already a PressableAccessible is kept.
    if (existing && !dynamic_cast<PressableAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}
