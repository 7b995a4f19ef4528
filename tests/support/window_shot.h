#pragma once

#include <QImage>
#include <QString>
#include <QRgb>

class QWidget;

// What a shown window holds on screen: the pixels last drawn to it, not a fresh render, so a
// test finds what no widget drew over (a render would paint it all again).
namespace WindowShot {

// A widget that fills itself with colour, to stand for what lay under a widget before.
QWidget *filled(QRgb colour, QWidget *parent = nullptr);
QImage take(const QWidget &window);
// The pixels of colour inside widget's box, in a shot of its window.
int count(const QImage &shot, const QWidget &widget, QRgb colour);
// Writes a picture of widget as drawn now to "<name>.png" in the tests' output folder (the folder
// "test-output" beside the test executable), to be looked at after the run; the file's path.
QString save(QWidget &widget, const QString &name);

} // namespace WindowShot
