/*
 * Shows a warning toast over the application window from any thread. show trims the message and
 * drops it when empty, then either calls showOnUiThread directly or queues that call on the
 * application's thread. showOnUiThread picks the window and hands a new warning bubble to that
 * window's overlay. A missing window or a thrown exception becomes a single log line built by
 * failureLogLine, so the caller never sees a failure.
 */
#include "commons/ui/app_toast.h"

#include "commons/shown_text.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/navigator.h"
#include "commons/ui/window_manager.h"
#include "commons/ui/app_toast_bubble.h"
#include "commons/ui/toast_overlay.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <exception>

namespace {

// failureLogLine keeps only this many characters plus "…". A 50-character message logs its first
// 40.
constexpr int loggedMessageLength = 40;

// The application's navigator first; else the caller's own window while it is on screen; else
// the main window.
QWidget *toastWindow(QWidget *context)
{
    if (Navigator *navigator = Navigator::global())
        return navigator->window();
    if (context && context->window() && context->window()->isVisible())
        return context->window();
    return WindowManager::instance().window();
}

void showOnUiThread(const QString &message, QPointer<QWidget> context, int durationMs)
{
    try {
        QWidget *window = toastWindow(context.data());
        if (!window) {
            AppLogger::warn(QStringLiteral("ui"), AppToast::failureLogLine(message, QStringLiteral("no window")));
            return;
        }
        ToastOverlay::forWindow(window)->showBubble(new AppToastBubble(message, AppToastStyle::warning), durationMs);
    } catch (const std::exception &e) {
        AppLogger::warn(QStringLiteral("ui"), AppToast::failureLogLine(message, QString::fromUtf8(e.what())));
    }
}

} // namespace

QString AppToast::failureLogLine(const QString &message, const QString &error)
{
    const QString shown = message.size() > loggedMessageLength
                              ? message.left(loggedMessageLength) + QStringLiteral("…")
                              : message;
    return "toast_show_failed message=" + shown + " error=" + error;
}

void AppToast::show(const QString &message, QWidget *context, int durationMs)
{
    const QString trimmed = shownText(message.trimmed());
    if (trimmed.isEmpty())
        return;
    // Without an application there is no UI thread to post to, so the message is only logged.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        AppLogger::warn(QStringLiteral("ui"), failureLogLine(trimmed, QStringLiteral("no application")));
        return;
    }
    // The queued call below passes no context, so a toast from a worker thread always lands on the
    // navigator's window or the main window.
    QPointer<QWidget> guard(context);
    if (QThread::currentThread() == app->thread()) {
        showOnUiThread(trimmed, guard, durationMs);
        return;
    }
    // Services on a worker thread reach the window through the UI thread.
    QMetaObject::invokeMethod(app, [trimmed, durationMs] { showOnUiThread(trimmed, nullptr, durationMs); }, Qt::QueuedConnection);
}
