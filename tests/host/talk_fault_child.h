#pragma once

// The program as a salesperson runs it, for fault injection: a process of its own (a test binary
// or a benchmark re-run as a child) starts the real entry point with the host's channel handlers
// against a stand-in shop, signs in as "sales" when asked to, and presses the talk button. It
// reports its progress on standard output as lines "FAULT_CHILD <step>" so that the parent can
// kill it at a chosen point. Only app and host headers: the benchmarks use it too.
#include "channel_handler_registration.h"
#include "commons/net/dio_client.h"
#include "commons/platform/method_channel.h"
#include "commons/storage/app_logger.h"
#include "commons/ui/navigator.h"
#include "main/app_main.h"
#include "main_window.h"
#include "features/signin/login.h"
#include "features/talk/talk_session_controller.h"
#include "features/talk/talk_session_button.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

namespace TalkFaultChild {

// What the child does once the home screen shows:
//   "resume"  waits until the talks found at the start are uploaded, prints "recovered ok=<0|1>"
//             and ends;
//   "record"  presses the talk button and records until it is killed;
//   "finish"  records about 2.5 s, presses the button again to end the talk, and waits to be
//             killed while the talk uploads;
//   "close"   records about 2.5 s, then closes the main window and ends with the program's code.
inline const char *kModeVariable = "KESTROVA_FAULT_MODE";
inline const char *kServerVariable = "KESTROVA_FAULT_SERVER";
inline const char *kHomeVariable = "KESTROVA_FAULT_HOME";

inline void report(const QString &step)
{
    std::printf("FAULT_CHILD %s\n", step.toUtf8().constData());
    std::fflush(stdout);
}

inline bool waitFor(const std::function<bool()> &condition, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline QWidget *currentScreen()
{
    Navigator *navigator = Navigator::global();
    Route *route = navigator ? navigator->currentRoute() : nullptr;
    return route ? route->widget() : nullptr;
}

inline void press(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &up);
}

// Signs in through the form when the program shows it, then waits for the home screen.
inline bool reachHome()
{
    const bool shown = waitFor([] {
        QWidget *screen = currentScreen();
        auto *login = qobject_cast<Login *>(screen);
        return (screen && screen->objectName() == QLatin1String("Home")) || (login && login->formShown());
    }, 60000);
    if (!shown)
        return false;
    if (auto *login = qobject_cast<Login *>(currentScreen())) {
        login->findChild<QLineEdit *>(QStringLiteral("keynumberInput"))->setText(QStringLiteral("10086"));
        login->findChild<QLineEdit *>(QStringLiteral("usernameInput"))->setText(QStringLiteral("sales"));
        login->findChild<QLineEdit *>(QStringLiteral("passwordInput"))->setText(QStringLiteral("demo-pass-88"));
        login->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    }
    return waitFor([] { return currentScreen() && currentScreen()->objectName() == QLatin1String("Home"); }, 60000);
}

inline TalkSessionController *talk() { return qobject_cast<TalkSessionController *>(TalkSessionControl::current()); }

inline TalkSessionButton *talkButton()
{
    QWidget *home = currentScreen();
    auto *button = home ? home->findChild<TalkSessionButton *>(QStringLiteral("TalkSessionButton")) : nullptr;
    return button && button->isVisible() ? button : nullptr;
}

inline bool recordFor(int ms)
{
    if (!waitFor([] { return talkButton() && talk() && talk()->hasLookedForUnfinishedTalks(); }, 60000))
        return false;
    press(talkButton());
    report(QStringLiteral("tapped"));
    if (!waitFor([] { return talkButton()->shownStatus() == TalkSessionStatus::recording; }, 30000))
        return false;
    report(QStringLiteral("recording"));
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

// Runs the program in this process; the home folder and the server must be set already.
inline int run(const QString &mode, const QString &serverUrl)
{
    DioClient::setServerUrlForTests(serverUrl);
    registerChannelHandlers(ChannelRegistry::instance());
    MainWindow window;
    appMain(&window);
    if (!reachHome()) {
        report(QStringLiteral("no_home"));
        return 2;
    }
    report(QStringLiteral("home"));
    if (mode == QLatin1String("resume")) {
        if (!waitFor([] { return talk() && talk()->hasLookedForUnfinishedTalks(); }, 60000))
            return 3;
        const bool ok = QCoro::waitFor(talk()->recoveryResult());
        QCoro::waitFor(AppLogger::flush());
        report(QStringLiteral("recovered ok=%1").arg(ok ? 1 : 0));
        return 0;
    }
    if (!recordFor(mode == QLatin1String("record") ? 0 : 2500))
        return 4;
    if (mode == QLatin1String("finish")) {
        press(talkButton());
        report(QStringLiteral("finishing"));
    } else if (mode == QLatin1String("close")) {
        report(QStringLiteral("closing"));
        window.close();
        const int code = QApplication::exec();
        report(QStringLiteral("exit code=%1").arg(code));
        return code;
    }
    // Records (or uploads) until the parent kills the process.
    waitFor([] { return false; }, 600000);
    return 5;
}

} // namespace TalkFaultChild
