#include "program_run.h"

#include "commons/platform/exit_watch.h"

#include <QApplication>
#include <QWidget>

int ProgramRun::exec(std::unique_ptr<QWidget> window)
{
    ExitWatch::enable();
    const int code = QApplication::exec();
    // However the loop ended (a close, a talk's close work, a sign-out's quit), the rest is bounded.
    ExitWatch::begin(QStringLiteral("event_loop_ended"));
    ExitWatch::waitingFor(QStringLiteral("window_teardown"));
    window.reset();
    ExitWatch::waitingFor(QStringLiteral("application_teardown"));
    return code;
}
