#include "support/toast_capture.h"

#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"

#include <QWidget>

QStringList ToastCapture::texts(const QWidget *window)
{
    QStringList texts;
    if (!window)
        return texts;
    if (auto *overlay = window->findChild<ToastOverlay *>())
        for (AppToastBubble *bubble : overlay->bubbles())
            texts << bubble->message();
    return texts;
}
