#pragma once

#include "widgets/pic_look_chrome_icon_button.h"

#include <functional>

// The round button that opens the function panel; its click is logged under "sidebar" with the
// route it sits in.
class FunctionMenuButton final : public PicLookChromeIconButton
{
    Q_OBJECT
public:
    FunctionMenuButton(std::function<void()> onTap, double size, QWidget *parent = nullptr);
};
