/*
 * Switches the window to the opposite of the shared full-screen flag and flips the flag at once;
 * the window call's task is started but never awaited.
 */
#include "provider/full_screen_toggle.h"

#include "commons/ui/window_help.h"
#include "provider/common_datas.h"

void FullScreenToggle::toggle(commonDatas &state)
{
    if (state.isFull()) {
        auto run = WindowHelp::unFullScreen();
        Q_UNUSED(run)
        state.changeUnFull();
    } else {
        auto run = WindowHelp::fullScreen();
        Q_UNUSED(run)
        state.changeFull();
    }
}
