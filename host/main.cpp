#include "channel_handler_registration.h"
#include "commons/platform/method_channel.h"
#include "main/app_main.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    QApplication::setApplicationDisplayName(QStringLiteral("星屿"));
    // Closing the last window ends the application.
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    // Every handler is in place before the library's first channel call.
    registerChannelHandlers(ChannelRegistry::instance());
    appMain(&window);
    return QApplication::exec();
}
