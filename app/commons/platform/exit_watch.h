#pragma once

#include <QString>
#include <chrono>
#include <functional>

// The program's way out, watched. Once the exit has begun, every step it then waits for is
// logged as it starts, and a watch thread of its own ends the process when it is still there
// after the exit's time limit, logging the step it was stuck in: closing the window always ends
// the program within the time its exit work allows.
class ExitWatch final
{
public:
    ExitWatch() = delete;

    // What an exit with no talk to send may take: the event loop's end and the teardown.
    static constexpr std::chrono::milliseconds kIdleLimit{5000};

    // Only the program watches its exit: before this, begin does nothing, so that a test closing
    // a window never has its process ended under it.
    static void enable();

    // Begins the watch on its first call, logging INFO "exit_begin" with fields reason and
    // limit_ms; a later call only moves the deadline to limit from now when that is later (the
    // teardown after the event loop's end).
    static void begin(const QString &reason, std::chrono::milliseconds limit = kIdleLimit);
    // The step the exit now waits for; logs INFO "exit_wait" with field step. Nothing before begin.
    static void waitingFor(const QString &step);
    static bool hasBegun();
    static QString currentStep();

    // What ends the process when the limit passes; by default std::_Exit(0), as the user asked
    // the program to end. For tests.
    static void setEndForTests(std::function<void()> end);
};
