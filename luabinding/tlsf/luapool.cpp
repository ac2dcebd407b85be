#include "luapool.h"

#include "gprint.h"
#include "tlsf.h"

#include <cstdlib>
#include <cstring>

namespace {

bool s_initialized = false;
tlsf_t s_pool = nullptr;
const char* s_poolStart = nullptr;
const char* s_poolEnd = nullptr;

void initPool()
{
    s_initialized = true;
    gprint_verbose("init_memory_pool: %dKb", LUAPOOL_SIZE / 1024);
    void* memory = std::malloc(LUAPOOL_SIZE);
    if (!memory)
        return; // no pool: every request goes to the heap
    s_pool = tlsf_create_with_pool(memory, LUAPOOL_SIZE);
    if (!s_pool) {
        std::free(memory);
        return;
    }
    s_poolStart = static_cast<const char*>(memory);
    s_poolEnd = s_poolStart + LUAPOOL_SIZE;
}

// A request that cannot be met: the state's watcher hears of it first.
void* failed(void* ud)
{
    if (const auto* watch = static_cast<const LuaPoolWatch*>(ud))
        watch->failed(watch->data);
    return nullptr;
}

} // namespace

bool luaPoolContains(const void* ptr)
{
    const char* p = static_cast<const char*>(ptr);
    return p >= s_poolStart && p < s_poolEnd;
}

void luaPoolFree(void* ptr)
{
    if (luaPoolContains(ptr))
        tlsf_free(s_pool, ptr);
    else
        std::free(ptr);
}

void* luaPoolAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    if (!s_initialized)
        initPool();

    if (nsize == 0) {
        luaPoolFree(ptr);
        return nullptr;
    }

    if (!ptr) {
        if (s_pool && nsize <= LUAPOOL_LIMIT) {
            if (void* p = tlsf_malloc(s_pool, nsize))
                return p;
        }
        void* p = std::malloc(nsize);
        return p ? p : failed(ud);
    }

    if (luaPoolContains(ptr)) {
        if (nsize <= LUAPOOL_LIMIT) {
            if (void* p = tlsf_realloc(s_pool, ptr, nsize))
                return p;
        }
        // Too big for the pool, or the pool is full: move to the heap. On
        // failure the old block stays valid, as Lua expects.
        void* p = std::malloc(nsize);
        if (!p)
            return failed(ud);
        std::memcpy(p, ptr, osize < nsize ? osize : nsize);
        tlsf_free(s_pool, ptr);
        return p;
    }

    void* p = std::realloc(ptr, nsize);
    return p ? p : failed(ud);
}

int luaPoolCheck()
{
    if (!s_pool)
        return 0;
    return tlsf_check(s_pool) + tlsf_check_pool(const_cast<char*>(s_poolStart) + tlsf_size());
}

size_t luaPoolFreeBytes()
{
    size_t total = 0;
    if (s_pool) {
        tlsf_walk_pool(const_cast<char*>(s_poolStart) + tlsf_size(), [](void*, size_t size, int used, void* user) {
            if (!used)
                *static_cast<size_t*>(user) += size;
        }, &total);
    }
    return total;
}
