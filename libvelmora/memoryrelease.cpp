#include "memoryrelease.h"

#include "gclock.h"

#include <malloc.h>

#include <atomic>
#include <vector>

namespace {
std::atomic<bool> s_requested{false};
// Main thread: a collection's release waiting for the spacing to pass, and
// when the last release started.
bool s_pending = false;
bool s_started = false;
double s_lastStart = 0;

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

size_t memoryrelease_heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void memoryrelease_collected(size_t freedBytes)
{
    if (freedBytes >= kMemoryWorthReleasing)
        s_pending = true;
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

namespace {

// The clock is read only while a collection's release waits.
bool spacingPassed()
{
    if (!s_started)
        return true;
    const double since = clockSeconds() - s_lastStart;
    return since >= kMemoryReleaseSpacing || since < 0; // tests may set the clock back
}

} // namespace

bool memoryrelease_take()
{
    const bool requested =
        s_requested.load(std::memory_order_relaxed) && s_requested.exchange(false, std::memory_order_relaxed);
    if (!requested && !(s_pending && spacingPassed()))
        return false;
    s_pending = false;
    s_started = true;
    s_lastStart = clockSeconds();
    return true;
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
