// The app as the start-up benchmark times it: host/main.cpp's start, linked to what the program
// links and nothing more, that prints "frame" once the sign-in screen's first paint has returned
// and exits: what comes after the first frame is not measured.
#include "channel_handler_registration.h"
#include "commons/platform/method_channel.h"
#include "main/app_main.h"
#include "main_window.h"
#include "first_paint.h"
#include "process_heap.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ProcessHeap::configure();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    QApplication::setApplicationDisplayName(QStringLiteral("星屿"));
    FirstPaint first(QStringLiteral("Login"));
    app.installEventFilter(&first);
    MainWindow window;
    registerChannelHandlers(ChannelRegistry::instance());
    appMain(&window);
    return QApplication::exec();
}
