/*
 * Counts allocations by replacing global operator new and delete, except in AddressSanitizer
 * builds, where allocationsCounted reports false. Every new raises one relaxed process-wide total.
 * While a ThreadAllocations object lives, its thread's allocations are also counted, and from the
 * failAt-th on they throw std::bad_alloc.
 */
#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> s_allocations{0};
// Thread-local state keeps one thread's counting and failures from touching allocations made on
// other threads.
thread_local bool t_counting = false;
thread_local long t_count = 0;
thread_local long t_failAt = 0; // 0: never

[[maybe_unused]] void* allocate(std::size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    // The count rises on every counted allocation, even with failAt 0; with failAt 3, the third
    // allocation and each later one throw.
    if (t_counting && ++t_count >= t_failAt && t_failAt > 0)
        throw std::bad_alloc();
    // A zero size asks malloc for one byte, so operator new returns a distinct non-null pointer or
    // throws.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

long allocationCount()
{
    return s_allocations.load(std::memory_order_relaxed);
}

ThreadAllocations::ThreadAllocations(long failAt)
{
    t_count = 0;
    t_failAt = failAt;
    t_counting = true;
}

ThreadAllocations::~ThreadAllocations()
{
    t_counting = false;
    t_failAt = 0;
}

long ThreadAllocations::count() const
{
    return t_count;
}

bool ThreadAllocations::failed() const
{
    // After the destructor resets failAt to 0 this reports false.
    return t_failAt > 0 && t_count >= t_failAt;
}

#ifndef __SANITIZE_ADDRESS__
bool allocationsCounted()
{
    return true;
}
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#else
bool allocationsCounted()
{
    return false;
}
#endif
