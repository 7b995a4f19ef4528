/*
 * Gives widgets marked through DecorativeAccessible::mark a DecorativeAccessible interface. A
 * dynamic property tags each widget, and a factory installed once checks for it.
 */
#include "widgets/decorative_accessible.h"

#include <QWidget>

namespace {

const char *const kDecorative = "kestrovaDecorative";

// Returns null for anything untagged, so Qt uses its other factories for those objects.
QAccessibleInterface *decorativeFactory(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && object->property(kDecorative).toBool())
        return new DecorativeAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

DecorativeAccessible::DecorativeAccessible(QWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Graphic)
{
}

QAccessible::State DecorativeAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.invisible = true;
    return state;
}

QString DecorativeAccessible::text(QAccessible::Text) const { return {}; }

void DecorativeAccessible::mark(QWidget *widget)
{
    // The static initialiser installs the factory on the first mark only.
    static const bool installed = [] {
        QAccessible::installFactory(decorativeFactory);
        return true;
    }();
    Q_UNUSED(installed)
    widget->setProperty(kDecorative, true);
    // An interface made for it before (a text or picture set first makes one) is dropped.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget);
    // Deleting the cached interface makes the next query go through the factory again, which now
    // sees the property.
    if (existing && !dynamic_cast<DecorativeAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}
