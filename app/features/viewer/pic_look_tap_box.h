#pragma once

#include <QWidget>
#include <functional>

// A plain box that runs onTap when clicked (pressed and released inside it). The viewer's tap
// zones also swallow wheel and gesture events, so nothing under them zooms; a wall cell lets
// the wheel pass on to its wall.
class PicLookTapBox final : public QWidget
{
    Q_OBJECT
public:
    PicLookTapBox(std::function<void()> onTap, bool swallowsWheel, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    std::function<void()> _onTap;
    bool _swallowsWheel;
    bool _pressed = false;
};
