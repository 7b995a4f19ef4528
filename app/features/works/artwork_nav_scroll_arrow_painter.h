#pragma once

#include <QColor>
#include <QLineF>
#include <QSizeF>
#include <array>

class QPainter;

// The thin chevron inside the scroll arrows of the tab and chip rows: two stroked lines.
class ArtworkNavScrollArrowPainter final
{
public:
    static constexpr double kStrokeWidth = 1.35;

    ArtworkNavScrollArrowPainter(bool pointsLeft, QColor color) : _pointsLeft(pointsLeft), _color(color) {}

    // The two lines for a canvas of size: arm to tip, tip to arm.
    std::array<QLineF, 2> lines(QSizeF size) const;
    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const ArtworkNavScrollArrowPainter &previous) const;

    bool pointsLeft() const { return _pointsLeft; }
    QColor color() const { return _color; }

private:
    bool _pointsLeft;
    QColor _color;
};
