#include "channel_handler_registration.h"
#include "commons/platform/method_channel.h"
#include "main/app_main.h"
#include "main_window.h"
#include "process_heap.h"
#include "program_run.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    ProcessHeap::configure();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    QApplication::setApplicationDisplayName(QStringLiteral("星屿"));
    // Closing the last window ends the application.
    QApplication::setQuitOnLastWindowClosed(true);

    auto window = std::make_unique<MainWindow>();
    // Every handler is in place before the library's first channel call.
    registerChannelHandlers(ChannelRegistry::instance());
    appMain(window.get());
    return ProgramRun::exec(std::move(window));
}
