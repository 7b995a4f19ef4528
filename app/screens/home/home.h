#pragma once

#include <QWidget>

// The home screen. For now an empty dark page: the screens that fill it come with the home work.
class Home final : public QWidget
{
    Q_OBJECT
public:
    explicit Home(QWidget *parent = nullptr);
};
