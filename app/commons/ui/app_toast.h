#pragma once

#include <QString>

class QWidget;

// The one way to show a short message over the whole window, from a screen or from a service
// without one. Failures are logged and dropped; the caller is never told.
class AppToast final
{
public:
    AppToast() = delete;

    static constexpr int defaultDurationMs = 3000;

    // context may be null or already hidden; the application's window is used then.
    static void show(const QString &message, QWidget *context = nullptr, int durationMs = defaultDurationMs);
    // "toast_show_failed message=<first 40 characters…> error=<error>"
    static QString failureLogLine(const QString &message, const QString &error);
};
