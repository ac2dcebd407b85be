#include "luapool.h"
#include "tlsf.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void* poolAlloc(size_t n) { return luaPoolAlloc(nullptr, nullptr, 0, n); }
void* poolRealloc(void* p, size_t o, size_t n) { return luaPoolAlloc(nullptr, p, o, n); }
void poolRelease(void* p, size_t o) { luaPoolAlloc(nullptr, p, o, 0); }
bool aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

} // namespace

TEST(LuaPool, EveryRequestFromThePoolAtItsOwnPlace)
{
    const size_t sizes[] = {1, 8, 255, 256, 257, 4096, 3 * LUAPOOL_SIZE};
    for (size_t size : sizes) {
        void* p = poolAlloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned8(p)) << size;
        EXPECT_TRUE(luaPoolContains(p)) << size;
        std::memset(p, 0xab, size);
        poolRelease(p, size);
    }
    void* tiny = poolAlloc(1);
    EXPECT_EQ(tlsf_block_size(tiny), tlsf_block_size_min());
    poolRelease(tiny, 1);
#if UINTPTR_MAX > 0xffffffffu && !defined(__SANITIZE_THREAD__)
    // Not where the system would have put it: the same place in every run.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(luaPoolBase()), uintptr_t(0x200000000000));
#endif
    EXPECT_EQ(luaPoolCheck(), 0);
}

TEST(LuaPool, GrowsInPlaceKeepingContents)
{
    const void* base = luaPoolBase();
    char* p = static_cast<char*>(poolAlloc(200));
    ASSERT_TRUE(luaPoolContains(p));
    for (int i = 0; i < 200; ++i)
        p[i] = char(i);

    // Larger than all the pool has mapped so far: it grows, at its end.
    const size_t big = luaPoolMappedBytes() + LUAPOOL_SIZE;
    char* grown = static_cast<char*>(poolRealloc(p, 200, big));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(luaPoolContains(grown));
    EXPECT_EQ(luaPoolBase(), base);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(grown[i], char(i));
    grown[big - 1] = 9;

    char* shrunk = static_cast<char*>(poolRealloc(grown, big, 16));
    EXPECT_TRUE(luaPoolContains(shrunk));
    EXPECT_EQ(shrunk[15], char(15));
    poolRelease(shrunk, 16);
    EXPECT_EQ(luaPoolCheck(), 0);
}

// A pool that may not grow (the address space used up): requests go to the
// heap and still succeed, and a pool block freed makes room again.
TEST(LuaPool, PoolThatCannotGrowFallsBackToTheHeap)
{
    luaPoolLimitForTest(luaPoolMappedBytes());
    std::vector<void*> blocks;
    void* outside = nullptr;
    for (size_t i = 0; i < 4 * luaPoolMappedBytes() / 64 && !outside; ++i) {
        void* p = poolAlloc(64);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned8(p));
        if (luaPoolContains(p))
            blocks.push_back(p);
        else
            outside = p;
    }
    ASSERT_NE(outside, nullptr) << "the pool never filled up";

    // A pool block that must move while the pool is full moves to the heap
    // intact.
    std::memset(blocks.back(), 7, 64);
    auto* moved = static_cast<unsigned char*>(poolRealloc(blocks.back(), 64, 1 << 16));
    blocks.pop_back();
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(luaPoolContains(moved));
    EXPECT_EQ(moved[63], 7);

    void* victim = blocks.back();
    blocks.pop_back();
    poolRelease(victim, 64);
    void* again = poolAlloc(64);
    EXPECT_TRUE(luaPoolContains(again));

    poolRelease(again, 64);
    poolRelease(outside, 64);
    poolRelease(moved, 1 << 16);
    for (void* p : blocks)
        poolRelease(p, 64);
    luaPoolLimitForTest(0);
    EXPECT_EQ(luaPoolCheck(), 0);
}

// Free pages go back to the system and come back usable.
TEST(LuaPool, FreePagesGoBackAndServeAgain)
{
    const size_t size = 4 * LUAPOOL_SIZE;
    auto* p = static_cast<char*>(poolAlloc(size));
    ASSERT_NE(p, nullptr);
    std::memset(p, 5, size);
    poolRelease(p, size);
    luaPoolReleaseFree();
    EXPECT_EQ(luaPoolCheck(), 0);
    auto* q = static_cast<char*>(poolAlloc(size));
    ASSERT_NE(q, nullptr);
    std::memset(q, 6, size);
    EXPECT_EQ(q[size - 1], 6);
    poolRelease(q, size);
    EXPECT_EQ(luaPoolCheck(), 0);
}

// A load dropped at the end of the pool leaves the process, address space
// and all, and the pool grows again where it was.
TEST(LuaPool, EndLeftFreeIsUnmappedAndGrowsAgain)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 160; ++i) {
        auto* p = static_cast<char*>(poolAlloc(LUAPOOL_GRAIN));
        ASSERT_TRUE(luaPoolContains(p));
        p[0] = char(i);
        blocks.push_back(p);
    }
    const size_t peak = luaPoolMappedBytes();
    ASSERT_GE(peak, 160 * LUAPOOL_GRAIN);
    for (void* p : blocks)
        poolRelease(p, LUAPOOL_GRAIN);
    EXPECT_LT(luaPoolMappedBytes(), peak / 2);
    EXPECT_EQ(luaPoolCheck(), 0);

    auto* again = static_cast<char*>(poolAlloc(peak / 2));
    ASSERT_TRUE(luaPoolContains(again));
    again[peak / 2 - 1] = 1;
    poolRelease(again, peak / 2);
    EXPECT_EQ(luaPoolCheck(), 0);
}

TEST(LuaPool, LuaStatesRunOnThePool)
{
    const size_t freeBefore = luaPoolFreeBytes();
    for (int round = 0; round < 2; ++round) {
        lua_State* L = lua_newstate(luaPoolAlloc, nullptr);
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        const char* script =
            "local t = {}\n"
            "for i = 1, 20000 do t[i] = { i, tostring(i) .. 'x', function() return i end } end\n"
            "for i = 1, 20000, 2 do t[i] = nil end\n"
            "collectgarbage()\n"
            "local s = {}\n"
            "for i = 1, 2000 do s[#s + 1] = string.rep('y', i % 300) end\n"
            "local sum = 0\n"
            "for i = 2, 20000, 2 do sum = sum + t[i][3]() end\n"
            "return sum .. ':' .. #table.concat(s)\n";
        ASSERT_EQ(luaL_loadstring(L, script), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_STREQ(lua_tostring(L, -1), "100010000:289200");
        EXPECT_EQ(luaPoolCheck(), 0);
        lua_close(L);
    }
    // Everything the states took from the pool went back to it.
    EXPECT_EQ(luaPoolFreeBytes(), freeBefore);
    EXPECT_EQ(luaPoolCheck(), 0);
}

#if defined(__SANITIZE_ADDRESS__)
// Free pool memory is poisoned, so that the sanitizer sees use after free
// inside the pool as it does on the heap.
TEST(LuaPoolDeathTest, UseAfterFreeInsideThePoolIsCaught)
{
    EXPECT_DEATH({
        auto* p = static_cast<char*>(poolAlloc(200));
        poolRelease(p, 200);
        p[100] = 1;
    }, "use-after-poison");
}
#endif
