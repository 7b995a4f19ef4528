#pragma once

#include "widgets/pic_look_frosted_chip.h"

#include <QPointer>
#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWindow;

enum class PicLookChromeEdge { top, bottom };

// A top or bottom band of controls that shows while the pointer is over it. Its owner decides
// visibility in onHoverChanged; the band only reports: leaving while shown, entering through a
// thin hover strip at its outer edge while hidden. Shown and hidden cross-fade over 280 ms, the
// child sliding 28 % of its height towards the outer edge; the frosted kind also blurs and tints
// what lies beneath in step with it.
class PicLookHoverChrome final : public PicLookFrostedChip
{
    Q_OBJECT
public:
    PicLookHoverChrome(bool visible, PicLookChromeEdge edge, std::function<void(bool)> onHoverChanged, QWidget *child,
                       bool frosted, QWidget *parent = nullptr);
    ~PicLookHoverChrome() override;

    bool isShown() const { return _visible; }
    void setShown(bool visible);
    // The animation value: 0 hidden … 1 shown.
    double progress() const { return _t; }
    // The height of the hover strip of a hidden band.
    static double hoverBandHeight(PicLookChromeEdge edge, double screenHeight);
    QWidget *hoverStrip() const { return _strip; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setProgress(double t);
    void placeChild();
    void placeStrip();
    // While shown without Qt having seen the pointer enter (the strip took the entry), the
    // window's pointer moves tell when it is gone.
    void watchPointer(bool watch);

    bool _visible;
    PicLookChromeEdge _edge;
    std::function<void(bool)> _onHoverChanged;
    QWidget *_content;
    bool _frosted;
    double _t;
    QVariantAnimation *_animation;
    QGraphicsOpacityEffect *_opacity;
    QPointer<QWidget> _strip;
    // The strip reported the pointer's entry, and Qt has sent the band no entry since.
    bool _awaitingEntry = false;
    QPointer<QWindow> _watchedWindow;
};
