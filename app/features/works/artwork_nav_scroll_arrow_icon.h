#pragma once

#include "features/works/artwork_nav_scroll_arrow_painter.h"

#include <QWidget>

// The chevron of a row's scroll arrow in a square of 18.4 logical pixels; taps belong to the
// caller's button around it.
class ArtworkNavScrollArrowIcon final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kSide = 18.4;

    ArtworkNavScrollArrowIcon(bool pointsLeft, const QColor &color, QWidget *parent = nullptr);

    // Repaints only when direction or colour change.
    void setPainter(const ArtworkNavScrollArrowPainter &painter);
    const ArtworkNavScrollArrowPainter &painter() const { return _painter; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ArtworkNavScrollArrowPainter _painter;
};
