#include "screens/home/home.h"

Home::Home(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Home"));
}
