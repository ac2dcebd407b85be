#include "allocationcounter.h"

#include <cstdlib>
#include <new>

namespace {

long s_allocations = 0;

[[maybe_unused]] void* allocate(std::size_t size)
{
    ++s_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

long allocationCount()
{
    return s_allocations;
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
