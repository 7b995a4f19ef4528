/*
 * Paints the frosted bar: the base class's blurred backdrop first, then the bar's colour filled
 * over the same clip path with antialiasing.
 */
#include "features/home/home_menu_bar_chip.h"

#include <QPainter>

namespace {
constexpr double kBlurSigma = 22;
}

HomeMenuBarChip::HomeMenuBarChip(const QColor &color, double cornerRadius, QWidget *parent)
    : PicLookFrostedChip(nullptr, Radii::all(cornerRadius), kBlurSigma, parent)
    , _color(color)
{
}

void HomeMenuBarChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrosted(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(clipPath(), _color);
}
