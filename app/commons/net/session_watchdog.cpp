/*
 * A never-deleted singleton that, once started, probes the session through DioClient whenever the
 * application becomes active or the window gains focus, and awaits one probe at start. stop drops
 * both connections, so a later start connects afresh.
 */
#include "commons/net/session_watchdog.h"

#include "commons/net/dio_client.h"
#include "commons/ui/window_manager.h"

#include <QGuiApplication>

SessionWatchdog &SessionWatchdog::instance()
{
    static SessionWatchdog *watchdog = new SessionWatchdog();
    return *watchdog;
}

QCoro::Task<> SessionWatchdog::start()
{
    if (_started)
        co_return;
    _started = true;
    // Null when the application is not a QGuiApplication; then only the focus probe is connected.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app) {
        _lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                _probe();
        });
    }
    _focus = connect(&WindowManager::instance(), &WindowManager::focused, this, [this] { _probe(); });
    co_await DioClient::probeSessionAndKick();
}

QCoro::Task<> SessionWatchdog::stop()
{
    if (!_started)
        co_return;
    _started = false;
    disconnect(_lifecycle);
    disconnect(_focus);
}

void SessionWatchdog::_probe() { DioClient::probeSessionAndKick(); }
