#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// Makes a drawn widget a control that a keyboard and a screen reader can use as a mouse can:
// it takes focus with Tab, Space and Enter press it, and the accessibility tree shows it with a
// role and a press action. Its name is the widget's accessible name.
class Pressable final : public QObject
{
    Q_OBJECT
public:
    // activate does what a click does; without one, a click at the control's centre is sent,
    // so the control's own mouse handling stays the one place that decides.
    static Pressable *attach(QWidget *control, QAccessible::Role role = QAccessible::Button,
                             std::function<void()> activate = {});
    // The pressable of control, or null when it is none.
    static Pressable *of(const QObject *control);

    QWidget *control() const { return _control; }
    QAccessible::Role role() const { return _role; }
    void setRole(QAccessible::Role role) { _role = role; }

    // A toggle (a tab, a chip, a switch) tells whether it is on.
    bool isCheckable() const { return _checkable; }
    bool isChecked() const { return _checked; }
    void setCheckable(bool checkable);
    void setChecked(bool checked);

    // What a click does.
    void press();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Pressable(QWidget *control, QAccessible::Role role, std::function<void()> activate);
    void clickAtCentre();

    QPointer<QWidget> _control;
    QAccessible::Role _role;
    std::function<void()> _activate;
    bool _checkable = false;
    bool _checked = false;
};
