// The program as the start-up benchmark times it: host/main.cpp's start, linked as the program is
// and loading the same app library, that prints "frame" once the window's first frame has been
// painted and "signin" once the sign-in screen's first paint has returned, then exits: what comes
// after that is not measured.
#include "app_module.h"
#include "first_paint.h"
#include "main_window.h"
#include "process_heap.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ProcessHeap::configure();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    QApplication::setApplicationDisplayName(QStringLiteral("星屿"));
    FirstPaint frame({}, "frame", false);
    app.installEventFilter(&frame);
    FirstPaint signIn(QStringLiteral("Login"), "signin", true);
    app.installEventFilter(&signIn);
    auto window = std::make_unique<MainWindow>();
    window->show();
    return AppModule::runAfterFirstFrame(std::move(window), QStringLiteral(KESTROVA_APP_MODULE));
}
