#pragma once

#include <QWidget>

// The program's one window: the library fills it, the window manager watches it.
class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 800;

    explicit MainWindow(QWidget *parent = nullptr);
};
