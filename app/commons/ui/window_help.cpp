#include "commons/ui/window_help.h"

#include "commons/ui/window_manager.h"

#include <optional>
#include <utility>

namespace {

bool g_busy = false;
// A request made while a switch is running: the last one wins once the switch ends, so the
// window and the app state that asked for it cannot disagree.
std::optional<bool> g_pending;
quint64 g_generation = 0;

QCoro::Task<> switchFullScreen(bool fullScreen)
{
    if (g_busy) {
        g_pending = fullScreen;
        co_return;
    }
    g_busy = true;
    const quint64 generation = g_generation;
    for (std::optional<bool> next = fullScreen; next; next = std::exchange(g_pending, std::nullopt)) {
        try {
            QCoro::Task<> change = WindowManager::instance().setFullScreen(*next);
            co_await std::move(change);
            if (generation != g_generation)
                co_return;
            QCoro::Task<> focus = WindowManager::instance().focus();
            co_await std::move(focus);
            if (generation != g_generation)
                co_return;
        } catch (...) {
            // A window that refuses the change keeps its state; nothing to tell.
        }
    }
    g_busy = false;
}

} // namespace

QCoro::Task<> WindowHelp::fullScreen() { return switchFullScreen(true); }

QCoro::Task<> WindowHelp::unFullScreen() { return switchFullScreen(false); }

bool WindowHelp::isBusy() { return g_busy; }

void WindowHelp::resetForTests()
{
    ++g_generation;
    g_busy = false;
    g_pending.reset();
}
