#pragma once

#include <QString>
#include <QWidget>

// The sign-in screen; the first screen of the application. The notice message, when given, is
// shown once the screen is up (an ended session says why the user was signed out).
class Login final : public QWidget
{
    Q_OBJECT
public:
    explicit Login(const QString &message = QString(), QWidget *parent = nullptr);

    const QString &message() const { return _message; }

private:
    QString _message;
};
