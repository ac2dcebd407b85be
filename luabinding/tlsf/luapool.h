#pragma once

// The Lua state's allocator: requests of at most LUAPOOL_LIMIT bytes come
// from one process-wide 1 MiB TLSF pool, everything larger (and everything
// that no longer fits) from the system heap. A block never moves from the
// heap into the pool. Created on first use, shared by every Lua state of the
// process, never returned; one thread at a time.

#include <cstddef>

enum
{
    LUAPOOL_SIZE = 1024 * 1024,
    LUAPOOL_LIMIT = 256,
};

// lua_newstate's `ud`: null, or a watch whose failed(data) runs for each
// request the allocator cannot meet, before Lua raises its memory error.
struct LuaPoolWatch
{
    void (*failed)(void* data);
    void* data;
};

void* luaPoolAlloc(void* ud, void* ptr, size_t osize, size_t nsize);
void luaPoolFree(void* ptr);

// True when ptr lies inside the pool (false while there is no pool).
bool luaPoolContains(const void* ptr);

// Diagnostics: consistency faults found in the pool (0 when sound), and the
// bytes of its free blocks.
int luaPoolCheck();
size_t luaPoolFreeBytes();
