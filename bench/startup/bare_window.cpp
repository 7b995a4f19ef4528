// The floor of the start-up benchmark: a plain Qt Widgets program of the same size as the app's
// window, with one line of text, that prints "frame" once its first frame is painted and exits.
#include "first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("星屿"), &window), 0, Qt::AlignCenter);
    FirstPaint first;
    window.installEventFilter(&first);
    window.show();
    return QApplication::exec();
}
