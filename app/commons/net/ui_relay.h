#pragma once

#include <functional>

// Runs a function on the application's (UI) thread from any thread, ahead of the ordinary work
// already queued there (queued calls, timers' follow-ups, bus deliveries) but after the urgent
// functions posted before it, in the order they were posted. For hand-offs that hold a scarce
// resource until the UI thread has seen them, such as a download slot: queued behind a burst of
// ordinary events the slot would sit idle. Dropped when there is no application object.
class UiRelay final
{
public:
    UiRelay() = delete;

    static void postUrgent(std::function<void()> fn);
};
