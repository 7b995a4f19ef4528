#pragma once

#include "widgets/pic_look_chrome_icon_button.h"

#include <functional>

// The round back arrow of the download center and its pages, from the viewer's chrome kit.
class DownloadCenterBackButton final : public PicLookChromeIconButton
{
    Q_OBJECT
public:
    explicit DownloadCenterBackButton(std::function<void()> onTap, QWidget *parent = nullptr);
};
