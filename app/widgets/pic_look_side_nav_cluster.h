#pragma once

#include <QWidget>
#include <functional>

class PicLookChromeIconButton;
class PicLookZoomCapsule;

// The viewer's side controls: the previous button level with the next button, and the zoom
// capsule standing above the next button.
class PicLookSideNavCluster final : public QWidget
{
    Q_OBJECT
public:
    PicLookSideNavCluster(int current, int total, std::function<void()> onPrevious, std::function<void()> onNext,
                          std::function<void()> onZoomIn, std::function<void()> onZoomOut, QWidget *parent = nullptr);

    PicLookZoomCapsule *capsule() const { return _capsule; }
    void setCounter(int current, int total);

private:
    PicLookChromeIconButton *_previous = nullptr;
    PicLookChromeIconButton *_next = nullptr;
    PicLookZoomCapsule *_capsule = nullptr;
};
