#pragma once

#include "widgets/pic_look_frosted_chip.h"

#include <functional>

class QLabel;

// The vertical frosted capsule of the viewer's side controls: the photo counter, a divider and
// the zoom-in and zoom-out buttons.
class PicLookZoomCapsule final : public PicLookFrostedChip
{
    Q_OBJECT
public:
    PicLookZoomCapsule(int current, int total, std::function<void()> onZoomIn, std::function<void()> onZoomOut,
                       QWidget *parent = nullptr);

    QString counterText() const;
    void setCounter(int current, int total);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_counter = nullptr;
    int _current;
    int _total;
};
