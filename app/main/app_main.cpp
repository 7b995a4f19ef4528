#include "main/app_main.h"

#include <QWidget>

void appMain(QWidget *mainWindow)
{
    mainWindow->setWindowTitle(QStringLiteral("星屿"));
    mainWindow->resize(1280, 800);
    mainWindow->show();
}
