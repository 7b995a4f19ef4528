/*
 * Caps the C library allocator's arenas; mallopt reports success by returning 1.
 */
#include "process_heap.h"

#include <malloc.h>

bool ProcessHeap::configure()
{
    return mallopt(M_ARENA_MAX, kMaximumArenas) == 1;
}
