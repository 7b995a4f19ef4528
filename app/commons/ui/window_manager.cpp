/*
 * Wraps one main window behind a process-wide instance. attach installs an event filter on the
 * window, and that filter turns its close, activation and state-change events into close decisions
 * and signals. setFullScreen and focus are coroutines: they change the window, then wait for
 * fullScreenChanged (bounded by a timeout) or for one event-loop turn. A close request passes
 * destroyWindow's flag first, then prevention, then the guard.
 */
#include "commons/ui/window_manager.h"

#include "commons/platform/exit_watch.h"
#include "commons/storage/app_logger.h"

#include <QCloseEvent>
#include <QWidget>
#include <chrono>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {
// A platform that never confirms a state change must not hold the caller forever.
constexpr auto stateChangeTimeout = std::chrono::milliseconds(1500);
const QString kTag = QStringLiteral("diag");
} // namespace

WindowManager &WindowManager::instance()
{
    // Made on the heap and never deleted, so the reference stays valid until the process ends.
    static WindowManager *manager = new WindowManager();
    return *manager;
}

void WindowManager::attach(QWidget *window)
{
    // Attaching the same window again keeps its filter and any close already under way.
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    // A new window does not inherit the forced close that destroyWindow set on the previous one.
    _closingForGood = false;
    if (_window)
        _window->installEventFilter(this);
}

QCoro::Task<> WindowManager::waitUntilReadyToShow()
{
    // Let the pending layout of the window run before it is shown.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

void WindowManager::show()
{
    if (_window)
        _window->show();
}

bool WindowManager::isFullScreen() const { return _window && _window->isFullScreen(); }

QCoro::Task<> WindowManager::setFullScreen(bool fullScreen)
{
    // Held as a QPointer, so a window destroyed meanwhile reads as null.
    QPointer<QWidget> window = _window;
    if (!window || window->isFullScreen() == fullScreen)
        co_return;
    if (fullScreen)
        window->setWindowState(window->windowState() | Qt::WindowFullScreen);
    else
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    if (!window->isVisible())
        window->show();
    // When the platform applied the state at once, no signal would follow, so the wait is skipped.
    if (window->isFullScreen() == fullScreen)
        co_return;
    // eventFilter emits this signal on a full-screen WindowStateChange; the timeout ends the wait
    // either way.
    co_await qCoro(this, &WindowManager::fullScreenChanged, stateChangeTimeout);
}

QCoro::Task<> WindowManager::focus()
{
    QPointer<QWidget> window = _window;
    if (!window)
        co_return;
    window->raise();
    window->activateWindow();
    // Activation reaches the window through the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

bool WindowManager::isFocused() const { return _window && _window->isActiveWindow(); }

void WindowManager::setPreventClose(bool prevent) { _preventClose = prevent; }

void WindowManager::destroyWindow()
{
    if (!_window)
        return;
    _closingForGood = true;
    _window->close();
}

bool WindowManager::allowClose()
{
    // Set only by destroyWindow, so that close passes both prevention and the guard.
    if (_closingForGood)
        return true;
    if (_preventClose) {
        // The window stays while its close work runs; that work says how long the exit may take.
        AppLogger::info(kTag, QStringLiteral("window_close_held"));
        Q_EMIT closeRequested();
        return false;
    }
    // With no guard set, every close request that prevention lets through is allowed.
    return !_closeGuard || _closeGuard();
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (!allowClose()) {
            // Ignoring the event and returning true together keep the window open.
            event->ignore();
            return true;
        }
        // The last window goes: the program ends, within the idle exit's time.
        ExitWatch::begin(QStringLiteral("window_close"));
        ExitWatch::waitingFor(QStringLiteral("event_loop"));
        break;
    case QEvent::WindowActivate:
        Q_EMIT focused();
        break;
    case QEvent::WindowDeactivate:
        Q_EMIT blurred();
        break;
    case QEvent::WindowStateChange: {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // Comparing only the full-screen flag means maximize or minimize changes emit nothing.
        const bool was = change->oldState().testFlag(Qt::WindowFullScreen);
        const bool now = _window->isFullScreen();
        if (was != now)
            Q_EMIT fullScreenChanged(now);
        break;
    }
    default:
        break;
    }
    // Apart from a refused close, the filter lets every event go on to the window.
    return QObject::eventFilter(watched, event);
}
