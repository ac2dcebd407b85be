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

TEST(LuaPool, SmallRequestsFromThePoolLargerFromTheHeap)
{
    struct Case { size_t size; bool inPool; };
    const Case cases[] = {{1, true}, {8, true}, {255, true}, {256, true}, {257, false}, {4096, false}};
    for (const Case& c : cases) {
        void* p = poolAlloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned8(p)) << c.size;
        EXPECT_EQ(luaPoolContains(p), c.inPool) << c.size;
        std::memset(p, 0xab, c.size);
        poolRelease(p, c.size);
    }
    void* tiny = poolAlloc(1);
    EXPECT_EQ(tlsf_block_size(tiny), tlsf_block_size_min());
    poolRelease(tiny, 1);
}

TEST(LuaPool, BlocksMoveOnlyFromPoolToHeap)
{
    char* p = static_cast<char*>(poolAlloc(200));
    ASSERT_TRUE(luaPoolContains(p));
    for (int i = 0; i < 200; ++i)
        p[i] = char(i);

    // Grown past the limit: moves to the heap with its contents.
    char* grown = static_cast<char*>(poolRealloc(p, 200, 1000));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(luaPoolContains(grown));
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(grown[i], char(i));

    // Shrunk below the limit again: stays on the heap.
    char* shrunk = static_cast<char*>(poolRealloc(grown, 1000, 16));
    EXPECT_FALSE(luaPoolContains(shrunk));
    EXPECT_EQ(shrunk[15], char(15));

    // Within the limit a pool block stays in the pool.
    char* q = static_cast<char*>(poolAlloc(16));
    q[0] = 42;
    char* q2 = static_cast<char*>(poolRealloc(q, 16, 256));
    EXPECT_TRUE(luaPoolContains(q2));
    EXPECT_EQ(q2[0], 42);

    poolRelease(shrunk, 16);
    poolRelease(q2, 256);
    EXPECT_EQ(luaPoolCheck(), 0);
}

TEST(LuaPool, FullPoolFallsBackToTheHeapAndRecovers)
{
    std::vector<void*> blocks;
    void* outside = nullptr;
    // Fill the pool until a small request is served by the heap.
    for (size_t i = 0; i < 2 * LUAPOOL_SIZE / 64 && !outside; ++i) {
        void* p = poolAlloc(64);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned8(p));
        if (luaPoolContains(p))
            blocks.push_back(p);
        else
            outside = p;
    }
    ASSERT_NE(outside, nullptr) << "the pool never filled up";
    EXPECT_GT(blocks.size(), size_t(LUAPOOL_SIZE / 128));

    // A pool block grown while the pool is full moves to the heap intact.
    std::memset(blocks.back(), 7, 64);
    auto* moved = static_cast<unsigned char*>(poolRealloc(blocks.back(), 64, 128));
    blocks.pop_back();
    // Its old place is free again, so this one may come back into the pool;
    // what matters is that the contents came along.
    EXPECT_EQ(moved[63], 7);

    // A freed pool block makes room again.
    void* victim = blocks.back();
    blocks.pop_back();
    poolRelease(victim, 64);
    void* again = poolAlloc(64);
    EXPECT_TRUE(luaPoolContains(again));

    poolRelease(again, 64);
    poolRelease(outside, 64);
    poolRelease(moved, 128);
    for (void* p : blocks)
        poolRelease(p, 64);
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
