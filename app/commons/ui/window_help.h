#pragma once

#include <qcoro/qcorotask.h>

// Full screen on and off through the window manager, one request at a time: a request that
// arrives while the window is still changing does nothing.
class WindowHelp final
{
public:
    WindowHelp() = delete;

    static QCoro::Task<> fullScreen();
    static QCoro::Task<> unFullScreen();
    static bool isBusy();
};
