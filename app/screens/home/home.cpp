#include "screens/home/home.h"

Home::Home(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Home"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#Home { background: #101318; }"));
}
