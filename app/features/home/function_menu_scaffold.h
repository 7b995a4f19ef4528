#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;
class RightBar;

// The frame of every screen with the function panel: it slides the page left by up to 240 px,
// dims it, and slides a fresh RightBar in from the right while the panel is open or moving.
// The screen owns the open flag and hands each change to setOpen(); a change in the middle of a
// movement turns it around from where it is.
class FunctionMenuScaffold final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 240;
    static constexpr int durationMs = 300;

    FunctionMenuScaffold(bool isOpen, QWidget *page, std::function<void(bool)> onMenuShowChange,
                         std::function<void()> onOpenSettings = {}, QWidget *parent = nullptr);
    ~FunctionMenuScaffold() override;

    void setOpen(bool isOpen);
    bool isOpen() const { return _isOpen; }
    QWidget *page() const { return _page; }
    // The panel while open or moving, else null.
    RightBar *rightBar() const;
    // The curved progress: 0 closed … 1 open.
    double value() const;
    // The linear controller behind value(); tests step it to drive the frame frame by frame.
    QVariantAnimation *animation() const { return _animation; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setControllerValue(double c);
    void runTowards(double target);
    void onMovementEnded();
    void layOut();

    bool _isOpen;
    QWidget *_page;
    QWidget *_scrim;
    std::function<void(bool)> _onMenuShowChange;
    std::function<void()> _onOpenSettings;
    QPointer<RightBar> _panel;
    QVariantAnimation *_animation;
    double _c;
    bool _forward = true;
};
