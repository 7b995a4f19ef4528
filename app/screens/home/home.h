#pragma once

#include <QWidget>

// The home screen.
class Home final : public QWidget
{
    Q_OBJECT
public:
    explicit Home(QWidget *parent = nullptr);
};
