#include "main_window.h"
#include "main/app_main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setOrganizationName(QStringLiteral("kestrova"));
    MainWindow window;
    appMain(&window);
    return QApplication::exec();
}
