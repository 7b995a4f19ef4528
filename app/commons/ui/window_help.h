#pragma once

#include <qcoro/qcorotask.h>

// Full screen on and off through the window manager, one switch at a time: a request that
// arrives while the window is still changing runs after it, the last one winning.
class WindowHelp final
{
public:
    WindowHelp() = delete;

    static QCoro::Task<> fullScreen();
    static QCoro::Task<> unFullScreen();
    static bool isBusy();
    // Forgets the switch under way and the request waiting for it: a switch started before goes
    // no further than the step it is waiting on, so it never acts on a later window.
    static void resetForTests();
};
