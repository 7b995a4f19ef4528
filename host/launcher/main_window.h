#pragma once

#include <QPixmap>
#include <QWidget>

// The program's one window: the library fills it, the window manager watches it. Until the
// library has put its screens in, it shows the sign-in splash, so the first frame comes before
// the library is even loaded.
class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 800;

    explicit MainWindow(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _fitScreen();
    void _paintSplash(QPainter &painter);

    QPixmap _logo;
    bool _placed = false;
};
