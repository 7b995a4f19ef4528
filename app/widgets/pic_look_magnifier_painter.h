#pragma once

#include <QPainterPath>

class QPainter;

// The magnifier glyph of the zoom buttons in a 22 × 22 box: a lens with a handle, a bar, and a
// second bar for zooming in.
class PicLookMagnifierPainter final
{
public:
    static constexpr double boxSide = 22;
    explicit PicLookMagnifierPainter(bool plus) : _plus(plus) {}
    // The lens and handle (stroke 1.35).
    QPainterPath lensPath() const;
    // The bars (stroke 1.2).
    QPainterPath barsPath() const;
    void paint(QPainter &painter) const;
    bool shouldRepaint(const PicLookMagnifierPainter &old) const { return old._plus != _plus; }

private:
    bool _plus;
};
