#pragma once

#include <QAccessibleWidget>
#include <QPointer>

class Pressable;

// The accessibility tree's view of a Pressable: its role, its state (focusable, checked,
// disabled) and a press action that does what a click does.
class PressableAccessible final : public QAccessibleWidget
{
public:
    PressableAccessible(QWidget *control, Pressable *pressable);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    // Registers the factory that gives every Pressable this interface; once per process.
    static void installFactory();
    // A plain interface made for control before it became pressable would hide the press
    // action; it is dropped so that the next query makes this one.
    static void forgetPlainInterface(QWidget *control);

private:
    QPointer<Pressable> _pressable;
};
