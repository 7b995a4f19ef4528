#pragma once

// How the C library's allocator serves this process. Called first thing in main, before any
// thread is started.
class ProcessHeap final
{
public:
    ProcessHeap() = delete;

    // The most allocator arenas the threads share. Left alone, every thread that meets a busy
    // arena gets one of its own (up to eight per core), and each keeps the pages its freed
    // photo buffers used: after a first sync the program held twice the memory its live objects
    // needed. Two arenas keep that close to what is live, at no cost to the sync's speed.
    static constexpr int kMaximumArenas = 2;

    // Applies the limit; false where the allocator does not take it.
    static bool configure();
};
