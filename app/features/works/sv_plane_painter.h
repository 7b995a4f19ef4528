#pragma once

#include <QSizeF>

class QPainter;

// The saturation/value plane of the accent picker for one hue: horizontal bands, each a
// left-to-right gradient from grey to the full colour at the band's value.
class SvPlanePainter final
{
public:
    explicit SvPlanePainter(double hue);
    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const SvPlanePainter &previous) const { return previous._hue != _hue; }
    double hue() const { return _hue; }

private:
    double _hue;
};
