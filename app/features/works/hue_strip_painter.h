#pragma once

#include <QSizeF>

class QPainter;

// The hue strip of the accent picker: bands of full saturation and value, hue 0 at the top.
class HueStripPainter final
{
public:
    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const HueStripPainter &) const { return false; }
};
