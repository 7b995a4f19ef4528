/*
 * Names the sign-in screen and keeps the notice message it was given.
 */
#include "screens/login.h"

Login::Login(const QString &message, QWidget *parent)
    : QWidget(parent)
    , _message(message)
{
    setObjectName(QStringLiteral("Login"));
}
