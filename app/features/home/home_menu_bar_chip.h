#pragma once

#include "widgets/pic_look_frosted_chip.h"

#include <QColor>

// The frosted background of a home menu bar: the blurred backdrop inside the bar's rounded
// rectangle with the bar's translucent colour over it.
class HomeMenuBarChip final : public PicLookFrostedChip
{
    Q_OBJECT
public:
    HomeMenuBarChip(const QColor &color, double cornerRadius, QWidget *parent = nullptr);

    const QColor &color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _color;
};
