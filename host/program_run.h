#pragma once

#include <memory>

class QWidget;

// The program's run from its window to its end: the event loop, then the way out under the
// exit watch, each step of the teardown named in the log.
class ProgramRun final
{
public:
    ProgramRun() = delete;

    // Runs the event loop with window, then tears the window down; returns the loop's exit code.
    // The application object, destroyed by the caller next, is the last step named.
    static int exec(std::unique_ptr<QWidget> window);
};
