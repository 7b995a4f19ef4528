#pragma once

#include <QObject>

class QFont;
class QPainter;
class QRectF;
class QString;
class QVariantAnimation;
class QWidget;

// The way a text label of the function panel answers the pointer: it grows to 1.1 times in
// 180 ms while the pointer is over it and shrinks back when it leaves, about its left-centre point.
class HoverGrowth final : public QObject
{
    Q_OBJECT
public:
    // Repaints label at every step.
    explicit HoverGrowth(QWidget *label);

    bool hovered() const { return _hovered; }
    double scale() const { return _scale; }
    // False when nothing changed.
    bool setHovered(bool hovered);
    // Draws the text in box, white on one line, grown by the current scale.
    void drawText(QPainter &painter, const QRectF &box, const QFont &font, const QString &text) const;

private:
    QVariantAnimation *_animation;
    bool _hovered = false;
    double _scale = 1.0;
};
