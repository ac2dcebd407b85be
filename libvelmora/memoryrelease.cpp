#include "memoryrelease.h"

#include <malloc.h>

#include <atomic>
#include <vector>

namespace {
std::atomic<bool> s_requested{false};

std::vector<MemoryReleaseHook>& hooks()
{
    static std::vector<MemoryReleaseHook> added;
    return added;
}
} // namespace

void memoryrelease_request()
{
    s_requested.store(true, std::memory_order_relaxed);
}

void memoryrelease_addHook(MemoryReleaseHook hook)
{
    hooks().push_back(hook);
}

void memoryrelease_runHooks()
{
    for (MemoryReleaseHook hook : hooks())
        hook();
}

bool memoryrelease_take()
{
    return s_requested.load(std::memory_order_relaxed) && s_requested.exchange(false, std::memory_order_relaxed);
}

bool memoryrelease_trimHeap()
{
    // Counting the free space walks the free lists, as the trim does: cheap
    // next to handing pages back, and it spares a heap with little free.
    if (mallinfo2().fordblks <= kMemoryKeptFreed)
        return false;
    malloc_trim(0);
    return true;
}
