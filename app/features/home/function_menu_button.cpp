/*
 * Builds the menu-icon button; each tap logs an info line under "sidebar" with the button's route
 * name, then calls onTap.
 */
#include "features/home/function_menu_button.h"

#include "commons/storage/app_logger.h"
#include "widgets/guarded_navigation.h"

FunctionMenuButton::FunctionMenuButton(std::function<void()> onTap, double size, QWidget *parent)
    : PicLookChromeIconButton(PicLookChromeIconKind::menu, {}, QStringLiteral("功能菜单"), size, parent)
{
    setObjectName(QStringLiteral("FunctionMenuButton"));
    setOnTap([this, onTap = std::move(onTap)] {
        AppLogger::info(QStringLiteral("sidebar"),
                        "menu_tap_open route=" + GuardedNavigation::routeName(this) + " source=home_btn");
        // An empty onTap is allowed: the tap is then only logged.
        if (onTap)
            onTap();
    });
}
