#pragma once

// The Lua state's allocator: one process-wide TLSF pool, shared by every Lua
// state of the process, one thread at a time.
//
// Lua hashes tables, functions and userdata by their address, so the order
// of `pairs` over such keys, and with it all that a script does after, follows
// where its blocks lie. Every block therefore comes from the pool, which lies
// at an address of its own choosing (the first of a few fixed places that is
// free), the same on every run whatever the system's address randomisation,
// and grows at its end as the scripts need more. Freed blocks serve new
// requests before the end's untouched pages do (tlsf.h: the top), a large
// block's pages go back to the system as it is freed, and an end left
// largely free is unmapped again, down to what the collector's garbage needs
// (luaPoolFree): all of it depends only on the requests, so runs repeat. Under
// an address-space limit the pool grows only while the GL driver keeps its
// room (addressroom.h); beyond that a request fails, as Lua's memory error.
// Only when the pool cannot grow otherwise (the address space is used up, or
// something else lies behind it and no other place is free) do requests go
// to the system heap: the run goes on, no longer repeatable, until that
// memory ends too.

#include <cstddef>

enum : size_t
{
    // The first mapping; each growth at least doubles the pool, or takes what
    // the request needs when the address space has no room for that.
    LUAPOOL_SIZE = size_t(1) << 20,
    LUAPOOL_GRAIN = size_t(1) << 20,
};

// lua_newstate's `ud`: null, or a watch whose failed(data) runs for each
// request the allocator cannot meet, before Lua raises its memory error.
struct LuaPoolWatch
{
    void (*failed)(void* data);
    void* data;
};

void* luaPoolAlloc(void* ud, void* ptr, size_t osize, size_t nsize);
// A free into the pool gives a large block's pages back, and unmaps the
// pool's end when that much lies free there.
void luaPoolFree(void* ptr);

// True when ptr lies inside the pool (false while there is no pool).
bool luaPoolContains(const void* ptr);

// Where the pool starts (null before the first request or without a pool).
const void* luaPoolBase();

// Hands the free pages of the pool back to the system (they come back
// zeroed when used again); a release hook of memoryrelease.h.
void luaPoolReleaseFree();

// Diagnostics: consistency faults found in the pool (0 when sound), the
// bytes of its free blocks, and the bytes mapped for it.
int luaPoolCheck();
size_t luaPoolFreeBytes();
size_t luaPoolMappedBytes();

// For tests: caps the address space the pool may still map (0: none), to
// reach the paths of a pool that cannot grow without limiting the process.
void luaPoolLimitForTest(size_t mappedBytes);
