/*
 * Names and titles the program's window, gives it its designed size, then attaches it to the
 * window manager.
 */
#include "main_window.h"

#include "commons/ui/window_manager.h"

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("星屿"));
    resize(defaultWidth, defaultHeight);
    WindowManager::instance().attach(this);
}
