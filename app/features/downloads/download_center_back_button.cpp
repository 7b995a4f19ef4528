/*
 * Sets up the viewer's previous-arrow icon button, passing 40 and an empty string to the base,
 * with an object name and the accessible name 返回.
 */
#include "features/downloads/download_center_back_button.h"

DownloadCenterBackButton::DownloadCenterBackButton(std::function<void()> onTap, QWidget *parent)
    : PicLookChromeIconButton(PicLookChromeIconKind::previous, std::move(onTap), QString(), 40, parent)
{
    setObjectName(QStringLiteral("DownloadCenterBackButton"));
    setAccessibleName(QStringLiteral("返回"));
}
