/*
 * Keeps one mouse-transparent layer per window that stacks toast bubbles in its middle. forWindow
 * finds the layer among the window's direct children by its object name, or makes it. The layer
 * then follows its window through an event filter, keeping the window's size and staying on top,
 * and each bubble removes itself on its own timer.
 */
#include "commons/ui/toast_overlay.h"

#include "commons/ui/app_toast_bubble.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr const char *overlayName = "toastOverlay";
} // namespace

ToastOverlay *ToastOverlay::forWindow(QWidget *window)
{
    if (!window)
        return nullptr;
    // The lookup by the object name that the constructor sets is what keeps one layer per window.
    if (auto *existing = window->findChild<ToastOverlay *>(QString::fromLatin1(overlayName), Qt::FindDirectChildrenOnly))
        return existing;
    return new ToastOverlay(window);
}

ToastOverlay::ToastOverlay(QWidget *window)
    : QWidget(window)
{
    setObjectName(QString::fromLatin1(overlayName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    // Bubbles go between these two equal stretches, so the stack stays vertically centred whatever
    // its height.
    layout->addStretch(1);
    layout->addStretch(1);
    setGeometry(window->rect());
    window->installEventFilter(this);
    show();
    raise();
}

AppToastBubble *ToastOverlay::showBubble(AppToastBubble *bubble, int durationMs)
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    bubble->setParent(this);
    // Newest below the others, between the two stretches.
    layout->insertWidget(layout->count() - 1, bubble, 0, Qt::AlignHCenter);
    bubble->show();
    show();
    raise();
    // A negative duration hides the bubble at once. Because the bubble is the timer's context, a
    // bubble deleted earlier never gets the call.
    QTimer::singleShot(std::max(0, durationMs), Qt::PreciseTimer, bubble, [bubble] {
        bubble->hide();
        bubble->deleteLater();
    });
    return bubble;
}

QList<AppToastBubble *> ToastOverlay::bubbles() const
{
    QList<AppToastBubble *> shown;
    // A bubble hidden by its timer stays a child until deleteLater runs; the visibility test
    // leaves it out.
    for (AppToastBubble *bubble : findChildren<AppToastBubble *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bubble->isVisible())
            shown.append(bubble);
    }
    return shown;
}

bool ToastOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The raise waits one event-loop turn so that it comes after the new child is in place.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // A layer added later (a dialog) must not cover the toasts.
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child() != this)
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}
