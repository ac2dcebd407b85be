#include "luapool.h"

#include "addressroom.h"
#include "gprint.h"
#include "tlsf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Where the pool asks to lie, in this order: far from where the system puts
// the program, its heap, its libraries and its stacks (and above a sanitizer's
// shadow memory), so the first one is free on every ordinary run. The second
// serves address spaces of 39 bits.
#if UINTPTR_MAX > 0xffffffffu
const uintptr_t kPlaces[] = {uintptr_t(0x200000000000), uintptr_t(0x1000000000)};
// A region grows in place up to this; then the pool takes another one.
constexpr size_t kRegionMax = size_t(64) << 30;
#else
const uintptr_t kPlaces[] = {uintptr_t(0x40000000)};
constexpr size_t kRegionMax = size_t(256) << 20;
#endif
// Tries of a new region's place beyond one that is taken.
constexpr int kPlaceTries = 8;
constexpr int kMaxRegions = 32;
// The top of the pool is given back (unmapped) once it exceeds twice what
// the rest of its region holds by kTopGiveBack, down to that much again
// plus kTopKept: what a dropped load freed at the end of the pool leaves the
// process, address space and all, as the system heap's frees did, while the
// room the collector lets garbage take (as much again as what lives) stays.
// Steady play never maps and unmaps.
constexpr size_t kTopGiveBack = size_t(64) << 20;
constexpr size_t kTopKept = size_t(16) << 20;
// A block this large gives its pages back as it is freed, as the system
// heap gives back what it mapped for one: the text of a file read whole, the
// pieces a long string was built from, a large table's old parts. Its place
// serves the next requests, pages faulted in again.
constexpr size_t kPagesBackAtFree = size_t(32) << 20;

struct Region
{
    char* start;
    size_t bytes; // mapped, all of it the region's pool
};

bool s_initialized = false;
// The last growth was refused to leave the driver its room under an
// address-space limit (addressroom.h): no heap either, it would take it.
bool s_roomRefused = false;
tlsf_t s_pool = nullptr;
Region s_regions[kMaxRegions];
int s_regionCount = 0;
size_t s_mapped = 0;
size_t s_limit = 0; // tests only

size_t roundUp(size_t n, size_t grain)
{
    return (n + grain - 1) / grain * grain;
}

// Exactly at `at`, or nothing: never where something else lies, never
// elsewhere.
void* mapAt(uintptr_t at, size_t bytes)
{
    if (s_limit && s_mapped + bytes > s_limit) {
        errno = ENOMEM;
        return nullptr;
    }
    // The first mapping is small and the player's start-up bound has room
    // for it.
    if (s_pool && !addressroom_allows(bytes)) {
        s_roomRefused = true;
        errno = ENOMEM;
        return nullptr;
    }
    void* p = mmap(reinterpret_cast<void*>(at), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (reinterpret_cast<uintptr_t>(p) != at) { // a kernel that took it as a hint
        munmap(p, bytes);
        errno = EEXIST;
        return nullptr;
    }
    s_mapped += bytes;
    return p;
}

// A region of the pool; the control structure at the start of the first.
bool addRegion(uintptr_t at, size_t bytes)
{
    if (s_regionCount == kMaxRegions)
        return false;
    char* memory = static_cast<char*>(mapAt(at, bytes));
    if (!memory)
        return false;
    char* poolStart = memory;
    size_t poolBytes = bytes;
    if (!s_pool) {
        s_pool = tlsf_create(memory);
        poolStart += tlsf_size();
        poolBytes -= tlsf_size();
    }
    if (!tlsf_add_pool(s_pool, poolStart, poolBytes)) {
        munmap(memory, bytes);
        s_mapped -= bytes;
        if (s_regionCount == 0)
            s_pool = nullptr;
        return false;
    }
    s_regions[s_regionCount++] = {memory, bytes};
    return true;
}

char* poolStartOf(const Region& r)
{
    return r.start + (&r == s_regions ? tlsf_size() : 0);
}

// The last region, grown in place by `bytes`.
bool extendLast(size_t bytes)
{
    Region& last = s_regions[s_regionCount - 1];
    if (last.bytes + bytes > kRegionMax)
        return false;
    if (!mapAt(reinterpret_cast<uintptr_t>(last.start + last.bytes), bytes))
        return false;
    char* poolStart = poolStartOf(last);
    const size_t header = size_t(poolStart - last.start);
    if (!tlsf_extend_pool(s_pool, poolStart, last.bytes - header, last.bytes + bytes - header)) {
        munmap(last.start + last.bytes, bytes);
        s_mapped -= bytes;
        return false;
    }
    last.bytes += bytes;
    return true;
}

// Room for a request of `need` bytes, in place where possible. Each try
// depends only on what lies in the address space, so a run that repeats
// grows the same way.
bool grow(size_t need)
{
    s_roomRefused = false;
    const size_t least = roundUp(need + 2 * tlsf_pool_overhead() + tlsf_size(), LUAPOOL_GRAIN);
    const size_t wanted = s_mapped > least ? roundUp(s_mapped, LUAPOOL_GRAIN) : least;
    for (size_t bytes : {wanted, least}) {
        if (extendLast(bytes))
            return true;
        // Behind the last region, past whatever lies there.
        const Region& last = s_regions[s_regionCount - 1];
        uintptr_t at = roundUp(reinterpret_cast<uintptr_t>(last.start + last.bytes), kRegionMax);
        for (int i = 0; i < kPlaceTries; ++i, at += kRegionMax) {
            if (addRegion(at, bytes))
                return true;
            if (errno != EEXIST)
                break; // out of address space: a smaller try may fit
        }
        if (bytes == least)
            break;
    }
    return false;
}

void initPool()
{
    s_initialized = true;
    gprint_verbose("init_memory_pool: %dKb", int(LUAPOOL_SIZE / 1024));
    for (uintptr_t at : kPlaces) {
        if (addRegion(at, LUAPOOL_SIZE))
            return;
    }
    // Nowhere of its own: every request goes to the heap.
}

void* poolMalloc(size_t n)
{
    if (!s_pool)
        return nullptr;
    if (void* p = tlsf_malloc(s_pool, n))
        return p;
    return grow(n) ? tlsf_malloc(s_pool, n) : nullptr;
}

// A request the pool did not meet goes to the heap, unless the pool kept
// the room the limit leaves: the heap would take that room instead.
void* heapMalloc(size_t n)
{
    return s_roomRefused ? nullptr : std::malloc(n);
}

// The whole pages of a free block of `size` bytes at ptr go back to the
// system. The first words hold the free list's links, the last one the next
// block's link back: only pages between them go.
void releasePages(void* ptr, size_t size)
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(ptr) + 4 * sizeof(void*);
    const auto end = reinterpret_cast<uintptr_t>(ptr) + size - sizeof(void*);
    const uintptr_t first = roundUp(start, page);
    const uintptr_t past = end / page * page;
    if (past > first)
        madvise(reinterpret_cast<void*>(first), past - first, MADV_DONTNEED);
}

// After a free into the pool: a top grown large goes back to the system.
void giveBackTop()
{
    const size_t top = tlsf_top_size(s_pool);
    if (top < kTopGiveBack)
        return;
    Region& last = s_regions[s_regionCount - 1];
    const size_t used = last.bytes - top;
    if (top < 2 * used + kTopGiveBack)
        return;
    const size_t newBytes = roundUp(2 * used + kTopKept, LUAPOOL_GRAIN);
    if (newBytes >= last.bytes)
        return;
    char* poolStart = poolStartOf(last);
    const size_t header = size_t(poolStart - last.start);
    if (!tlsf_shrink_pool(s_pool, poolStart, last.bytes - header, newBytes - header))
        return;
    munmap(last.start + newBytes, last.bytes - newBytes);
    s_mapped -= last.bytes - newBytes;
    last.bytes = newBytes;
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
    for (int i = 0; i < s_regionCount; ++i) {
        if (p >= s_regions[i].start && p < s_regions[i].start + s_regions[i].bytes)
            return true;
    }
    return false;
}

const void* luaPoolBase()
{
    return s_regionCount ? s_regions[0].start : nullptr;
}

void luaPoolFree(void* ptr)
{
    if (luaPoolContains(ptr)) {
        const size_t size = tlsf_block_size(ptr);
        tlsf_free(s_pool, ptr);
        // The block's range holds no list link now, merged or not.
        if (size >= kPagesBackAtFree)
            releasePages(ptr, size);
        giveBackTop();
    } else {
        std::free(ptr);
    }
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
        if (void* p = poolMalloc(nsize))
            return p;
        void* p = heapMalloc(nsize);
        return p ? p : failed(ud);
    }

    if (luaPoolContains(ptr)) {
        const size_t size = tlsf_block_size(ptr);
        if (void* p = tlsf_realloc(s_pool, ptr, nsize)) {
            if (p != ptr && size >= kPagesBackAtFree)
                releasePages(ptr, size);
            if (p != ptr || nsize < osize)
                giveBackTop();
            return p;
        }
        // No room where it lies: a new block, in the grown pool if it can
        // grow. On failure the old block stays valid, as Lua expects.
        void* p = poolMalloc(nsize);
        if (!p)
            p = heapMalloc(nsize);
        if (!p)
            return failed(ud);
        std::memcpy(p, ptr, osize < nsize ? osize : nsize);
        luaPoolFree(ptr);
        return p;
    }

    void* p = std::realloc(ptr, nsize);
    return p ? p : failed(ud);
}

void luaPoolReleaseFree()
{
    for (int i = 0; i < s_regionCount; ++i) {
        tlsf_walk_pool(poolStartOf(s_regions[i]), [](void* ptr, size_t size, int used, void*) {
            if (!used)
                releasePages(ptr, size);
        }, nullptr);
    }
}

int luaPoolCheck()
{
    if (!s_pool)
        return 0;
    int faults = tlsf_check(s_pool);
    for (int i = 0; i < s_regionCount; ++i)
        faults += tlsf_check_pool(poolStartOf(s_regions[i]));
    return faults;
}

size_t luaPoolFreeBytes()
{
    size_t total = 0;
    for (int i = 0; i < s_regionCount; ++i) {
        tlsf_walk_pool(poolStartOf(s_regions[i]), [](void*, size_t size, int used, void* user) {
            if (!used)
                *static_cast<size_t*>(user) += size;
        }, &total);
    }
    return total;
}

size_t luaPoolMappedBytes()
{
    return s_mapped;
}

void luaPoolLimitForTest(size_t mappedBytes)
{
    s_limit = mappedBytes;
}
