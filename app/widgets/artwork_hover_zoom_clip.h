#pragma once

#include <QWidget>

class ImageView;
class QPropertyAnimation;

// An image cell that zooms its picture to 1.08 while the pointer rests on it, only while the
// animation setting is on, eased over 280 ms, clipped to the cell. Taps belong to the caller.
class ArtworkHoverZoomClip final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kZoom = 1.08;
    static constexpr int kDurationMs = 280;

    // Takes the child (already given its source and fit) and fills the cell with it.
    explicit ArtworkHoverZoomClip(ImageView *child, QWidget *parent = nullptr);

    ImageView *child() const { return _child; }
    bool hovered() const { return _hovered; }
    // The scale the child heads for now.
    double targetScale() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovered(bool hovered);
    void apply();

    ImageView *_child;
    QPropertyAnimation *_zoom;
    bool _hovered = false;
};
