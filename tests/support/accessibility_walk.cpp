/*
 * Checks widgets against Qt's accessibility tree the way a screen reader meets them. offenders
 * first walks the tree from root and collects every object reachable through visible interfaces.
 * It then scans all visible descendant widgets: a standalone picture that is reached must have a
 * name. Anything a mouse can press, and every line edit, must be in the tree, named in words and
 * offer the expected action, role and focus. control and press search the same tree depth-first
 * for a named interface with a press or toggle action, and press runs that action.
 */
#include "support/accessibility_walk.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QWidget>

namespace AccessibilityWalk {
namespace {

// Widgets whose pointing hand tells of a hover, not of a press: the bands that slide in while
// the pointer is over them.
const QStringList kHoverOnly = {QStringLiteral("HoverRegion"), QStringLiteral("PicLookHoverChrome")};

// An interface with no action interface counts as not pressable; toggle counts as well as press,
// so check boxes qualify.
bool hasPressAction(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface->actionInterface();
    if (!actions)
        return false;
    const QStringList names = actions->actionNames();
    return names.contains(QAccessibleActionInterface::pressAction())
           || names.contains(QAccessibleActionInterface::toggleAction());
}

// The scroll-bar test comes first because QScrollBar is also a QAbstractSlider and would otherwise
// be caught below.
bool isPressTarget(const QWidget *widget)
{
    // A scroll bar belongs to the view it scrolls, which a screen reader scrolls itself.
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
        || qobject_cast<const QTabBar *>(widget) || qobject_cast<const QComboBox *>(widget))
        return true;
    // Only a cursor set on the widget itself counts, since WA_SetCursor is set by setCursor; a
    // pointing hand inherited from a parent does not make the child a target. The hover-only list
    // is matched by exact class name.
    if (!widget->testAttribute(Qt::WA_SetCursor) || widget->cursor().shape() != Qt::PointingHandCursor)
        return false;
    return !kHoverOnly.contains(QString::fromLatin1(widget->metaObject()->className()));
}

// A disabled control (one under a dialog, say) offers no action, yet its parts are still its own.
bool isDisabledControl(QAccessibleInterface *iface, const QWidget *widget)
{
    // Enabled controls are not checked here; they are already caught through their press action.
    static const QList<QAccessible::Role> controls = {QAccessible::Button,   QAccessible::ButtonMenu,
                                                      QAccessible::CheckBox, QAccessible::RadioButton,
                                                      QAccessible::PageTab,  QAccessible::ListItem};
    return !widget->isEnabled() && controls.contains(iface->role());
}

// A widget inside a control (its label, its picture) is pressed as part of it.
bool insideControl(const QWidget *widget, const QWidget *root)
{
    // Climbs the parents up to root but not including it, so root itself never makes a widget
    // count as inside a control.
    for (const QWidget *up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
        if (isPressTarget(up))
            return true;
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(up)))
            if (hasPressAction(iface) || isDisabledControl(iface, up))
                return true;
    }
    return false;
}

// Invisible interfaces and everything below them are skipped, so their widgets never enter seen;
// the depth limit of 200 stops a runaway recursion.
void collect(QAccessibleInterface *iface, QSet<QObject *> &seen, int depth)
{
    if (!iface || depth > 200 || iface->state().invisible)
        return;
    if (QObject *object = iface->object())
        seen.insert(object);
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), seen, depth + 1);
}

// A picture on its own: a label showing a pixmap, or one of the image widgets.
bool isPicture(const QWidget *widget)
{
    // A label counts only while it holds a pixmap; the other image types are matched by class-name
    // string through inherits.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return !label->pixmap().isNull();
    return widget->inherits("ImageView") || widget->inherits("QSvgWidget");
}

// Gives a line such as QPushButton 'saveButton' "Save": the class, the objectName, and the
// widget's accessibleName (not the interface's name).
QString describe(const QWidget *widget)
{
    return QStringLiteral("%1 '%2' \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), widget->accessibleName());
}

// Depth-first in child order, with a parent tested before its children, so the first match in that
// order wins.
QAccessibleInterface *find(QAccessibleInterface *iface, const QString &name, int depth)
{
    if (!iface || depth > 200 || iface->state().invisible)
        return nullptr;
    if (iface->text(QAccessible::Name) == name && hasPressAction(iface))
        return iface;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface *found = find(iface->child(i), name, depth + 1))
            return found;
    return nullptr;
}

} // namespace

// Three patterns on the trimmed name: digits only; lower camel case such as "recordIdle"; snake
// case with at least one underscore, such as "record_idle". "Record" and any name with a space
// match none of them.
bool looksLikeIdentifier(const QString &name)
{
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    static const QRegularExpression camel(QStringLiteral("^[a-z]+[A-Z][A-Za-z0-9]*$"));
    static const QRegularExpression snake(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
    const QString trimmed = name.trimmed();
    return number.match(trimmed).hasMatch() || camel.match(trimmed).hasMatch() || snake.match(trimmed).hasMatch();
}

QStringList offenders(QWidget *root)
{
    QSet<QObject *> seen;
    // The walk runs first, so seen holds exactly the objects a screen reader can reach before any
    // widget is judged.
    collect(QAccessible::queryAccessibleInterface(root), seen, 0);
    QStringList found;
    // findChildren returns all descendants at every depth, but not root itself.
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisible())
            continue;
        const bool field = qobject_cast<QLineEdit *>(widget) != nullptr;
        // A picture that a screen reader reaches must say what it shows; a decoration is hidden.
        if (isPicture(widget) && !isPressTarget(widget) && seen.contains(widget) && !insideControl(widget, root)) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            if (iface && iface->text(QAccessible::Name).trimmed().isEmpty())
                found << describe(widget) + QStringLiteral(": a picture in the tree with no name");
            continue;
        }
        // A widget that is neither a field nor a press target, or that sits inside a control, is
        // skipped; its enclosing control is judged instead.
        if (!field && (!isPressTarget(widget) || insideControl(widget, root)))
            continue;
        QStringList faults;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        // Reported when the widget has no interface or the walk never reached it, for example
        // under an invisible interface.
        if (!iface || !seen.contains(widget))
            faults << QStringLiteral("not in the tree");
        if (iface) {
            const QString name = iface->text(QAccessible::Name);
            // Only one name fault is reported, the first of these that applies: empty,
            // identifier-like, then prompt text on a field.
            if (name.trimmed().isEmpty())
                faults << QStringLiteral("no name");
            else if (looksLikeIdentifier(name))
                faults << QStringLiteral("named like an identifier");
            else if (field && name.startsWith(QStringLiteral("请输入")))
                faults << QStringLiteral("named by its prompt, not by what it asks for");
            // A slider that exposes a value interface needs no press action.
            const bool slider = iface->valueInterface() != nullptr && qobject_cast<QAbstractSlider *>(widget);
            if (!field && !slider && widget->isEnabled() && !hasPressAction(iface))
                faults << QStringLiteral("no press action");
            const QAccessible::Role role = iface->role();
            if (!field && (role == QAccessible::Client || role == QAccessible::NoRole || role == QAccessible::Pane))
                faults << QStringLiteral("no control role");
            // Disabled widgets are spared the press-action and focus checks but must still be
            // named.
            if (widget->focusPolicy() == Qt::NoFocus && !field && widget->isEnabled())
                faults << QStringLiteral("no keyboard focus");
        }
        if (!faults.isEmpty())
            found << describe(widget) + QStringLiteral(": ") + faults.join(QStringLiteral(", "));
    }
    return found;
}

QAccessibleInterface *control(QWidget *root, const QString &name)
{
    return find(QAccessible::queryAccessibleInterface(root), name, 0);
}

bool press(QWidget *root, const QString &name)
{
    // find only returns interfaces that list press or toggle, so the action interface used below
    // exists; press is preferred when both are offered.
    QAccessibleInterface *iface = control(root, name);
    if (!iface)
        return false;
    QAccessibleActionInterface *actions = iface->actionInterface();
    const QStringList names = actions->actionNames();
    actions->doAction(names.contains(QAccessibleActionInterface::pressAction()) ? QAccessibleActionInterface::pressAction()
                                                                               : QAccessibleActionInterface::toggleAction());
    return true;
}

} // namespace AccessibilityWalk
