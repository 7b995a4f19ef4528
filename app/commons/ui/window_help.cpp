#include "commons/ui/window_help.h"

#include "commons/ui/window_manager.h"

namespace {

bool g_busy = false;

QCoro::Task<> switchFullScreen(bool fullScreen)
{
    if (g_busy)
        co_return;
    g_busy = true;
    try {
        co_await WindowManager::instance().setFullScreen(fullScreen);
        co_await WindowManager::instance().focus();
    } catch (...) {
        // A window that refuses the change keeps its state; nothing to tell.
    }
    g_busy = false;
}

} // namespace

QCoro::Task<> WindowHelp::fullScreen() { return switchFullScreen(true); }

QCoro::Task<> WindowHelp::unFullScreen() { return switchFullScreen(false); }

bool WindowHelp::isBusy() { return g_busy; }
