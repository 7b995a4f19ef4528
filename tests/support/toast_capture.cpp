/*
 * Finds the toasts over a window through the first ToastOverlay among its descendants. A null
 * window, or one without an overlay, gives no toasts.
 */
#include "support/toast_capture.h"

#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"

#include <QWidget>

QList<AppToastBubble *> ToastCapture::bubbles(const QWidget *window)
{
    if (!window)
        return {};
    if (auto *overlay = window->findChild<ToastOverlay *>())
        return overlay->bubbles();
    return {};
}

QStringList ToastCapture::texts(const QWidget *window)
{
    QStringList texts;
    for (AppToastBubble *bubble : bubbles(window))
        texts << bubble->message();
    return texts;
}
