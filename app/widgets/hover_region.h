#pragma once

#include <QWidget>
#include <functional>

// A pointer region that reports the pointer entering (true) and leaving (false), e.g. the column
// that keeps a sub-menu open while the pointer is over it.
class HoverRegion final : public QWidget
{
public:
    HoverRegion(std::function<void(bool)> onHover, QWidget *parent);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void(bool)> _onHover;
};
