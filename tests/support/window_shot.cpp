/*
 * A test places widgets of a known colour, grabs what the screen holds for the window, and counts
 * that colour inside a widget's rectangle to see what was left showing. save instead writes a
 * fresh render as a PNG.
 */
#include "support/window_shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace WindowShot {

QWidget *filled(QRgb colour, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    // Without auto-fill, the palette's Window colour would not be painted as the background.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(colour));
    widget->setPalette(palette);
    return widget;
}

QImage take(const QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

QString save(QWidget &widget, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/test-output");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

int count(const QImage &shot, const QWidget &widget, QRgb colour)
{
    // This is the widget's rectangle in window coordinates, clipped to the shot. Pixels are
    // compared with alpha included, so colour must be given opaque, for example from qRgb.
    const QRect box = QRect(widget.mapTo(widget.window(), QPoint()), widget.size()) & shot.rect();
    int found = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            found += shot.pixel(x, y) == colour;
    }
    return found;
}

} // namespace WindowShot
