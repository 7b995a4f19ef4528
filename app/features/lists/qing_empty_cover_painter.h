#pragma once

class QPainter;
class QRectF;

// The placeholder picture of a cover without an image: a framed mountain with a crossed badge,
// drawn on a 48 x 40 grid stretched to the box.
class QingEmptyCoverPainter final
{
public:
    static void paint(QPainter &painter, const QRectF &box);
};
