#include "app_module.h"
#include "main_window.h"
#include "process_heap.h"

#include <QApplication>

// Links Qt's widgets and nothing of the app: the window's first frame is painted before the app
// library and the libraries it needs are loaded.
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
    window->show();
    return AppModule::runAfterFirstFrame(std::move(window), AppModule::defaultPath());
}
