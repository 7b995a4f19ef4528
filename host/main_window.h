#pragma once

#include <QWidget>

// The program's one window; the app library fills it.
class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
