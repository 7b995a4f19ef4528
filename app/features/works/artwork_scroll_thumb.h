#pragma once

#include <QWidget>

class QScrollBar;

// The always-visible scrollbar thumb drawn over a works grid: 12 pixels wide, fully rounded,
// white at 50 % while the grid scrolls and at 20 % otherwise. It takes no pointer events.
class ArtworkScrollThumb final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kThickness = 12;

    ArtworkScrollThumb(QScrollBar *bar, QWidget *parent);
    void setActive(bool active);
    bool isActive() const { return _active; }
    // The thumb's rectangle in this widget, empty when nothing scrolls.
    QRectF thumbRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QScrollBar *_bar;
    bool _active = false;
};
