/*
 * Exercises a TLSF allocator on fixed arenas where the control structure comes first and the pool
 * follows it. Tests create the allocator over an arena, then malloc, realloc, free, extend and
 * shrink blocks. After each change they check the allocator with tlsf_check and tlsf_check_pool
 * and walk the pool to count free and used blocks. Most tests end by freeing everything and
 * expecting a single free block, which shows that adjacent free blocks were merged. A seeded
 * random workload keeps a shadow pattern for each live block, so that moved or clobbered contents
 * are detected.
 */
#include "luapool.h"
#include "tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// True when the address is a multiple of 8, the alignment the allocator promises and requires.
bool aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

struct Arena
{
    // std::aligned_alloc needs a size that is a multiple of the alignment, so the request is
    // rounded up to the next multiple of 16. The recorded size stays the unrounded byte count.
    explicit Arena(size_t bytes) : size(bytes), memory(static_cast<char*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16))) {}
    ~Arena() { std::free(memory); }
    size_t size;
    char* memory;
};

// The pool begins right after the control structure that tlsf_create_with_pool puts at the start
// of the arena.
void* poolOf(const Arena& a) { return a.memory + tlsf_size(); }

struct Walk
{
    int freeBlocks = 0;
    int usedBlocks = 0;
    size_t freeBytes = 0;
};

// Visits every block of the pool through a capture-less lambda and passes the tally through the
// user pointer. Only free blocks add to freeBytes.
Walk walk(void* pool)
{
    Walk w;
    tlsf_walk_pool(pool, [](void*, size_t size, int used, void* user) {
        auto* w = static_cast<Walk*>(user);
        if (used) {
            ++w->usedBlocks;
        } else {
            ++w->freeBlocks;
            w->freeBytes += size;
        }
    }, &w);
    return w;
}

} // namespace

TEST(Tlsf, CreateRefusesBadMemory)
{
    Arena a(tlsf_size() + 4096);
    testing::internal::CaptureStderr();
    // A 16-aligned base plus 4 is not a multiple of 8, so creation is refused.
    EXPECT_EQ(tlsf_create(a.memory + 4), nullptr);
    tlsf_t t = tlsf_create(a.memory);
    ASSERT_NE(t, nullptr);
    // Adding a pool is refused both for a misaligned start and for a size below the minimum. Each
    // failure writes a message to stderr, which the checks below look for.
    EXPECT_EQ(tlsf_add_pool(t, a.memory + tlsf_size() + 4, 1024), nullptr);
    EXPECT_EQ(tlsf_add_pool(t, a.memory + tlsf_size(), 16), nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("tlsf_create: Memory must be aligned to 8 bytes."), std::string::npos);
    EXPECT_NE(log.find("tlsf_add_pool: Memory must be aligned by 8 bytes."), std::string::npos);
    EXPECT_NE(log.find("tlsf_add_pool: Memory size must be between"), std::string::npos);
}

TEST(Tlsf, SizesAndEdges)
{
    Arena a(64 * 1024);
    tlsf_t t = tlsf_create_with_pool(a.memory, a.size);
    ASSERT_NE(t, nullptr);

    // A zero-byte request and a request of the maximum block size both fail and return null.
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(t, tlsf_block_size_max()), nullptr);

    void* one = tlsf_malloc(t, 1);
    ASSERT_NE(one, nullptr);
    // A 1-byte request still takes a block of the minimum size. 37 rounds up to 40, the next
    // multiple of 8.
    EXPECT_EQ(tlsf_block_size(one), tlsf_block_size_min());
    void* odd = tlsf_malloc(t, 37);
    EXPECT_EQ(tlsf_block_size(odd), 40u);
    EXPECT_TRUE(aligned8(one));
    EXPECT_TRUE(aligned8(odd));

    // A request too large for the pool fails; realloc to it keeps the block.
    std::memset(odd, 0x5a, 37);
    EXPECT_EQ(tlsf_malloc(t, a.size), nullptr);
    EXPECT_EQ(tlsf_realloc(t, odd, a.size), nullptr);
    EXPECT_EQ(tlsf_realloc(t, odd, tlsf_block_size_max() + 1), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(odd)[36], 0x5a);

    tlsf_free(t, one);
    tlsf_free(t, odd);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(poolOf(a)), 0);
    Walk w = walk(poolOf(a));
    // Both blocks were freed, so the pool should again be one free block.
    EXPECT_EQ(w.freeBlocks, 1); // everything merged back
    EXPECT_EQ(w.usedBlocks, 0);
}

TEST(Tlsf, ReallocGrowsInPlaceIntoFreeNeighbour)
{
    Arena a(16 * 1024);
    tlsf_t t = tlsf_create_with_pool(a.memory, a.size);
    // Three 64-byte blocks in a row. Freeing the middle one leaves free space right after p, and r
    // stays used behind that space.
    char* p = static_cast<char*>(tlsf_malloc(t, 64));
    char* q = static_cast<char*>(tlsf_malloc(t, 64));
    char* r = static_cast<char*>(tlsf_malloc(t, 64));
    std::memset(p, 1, 64);
    tlsf_free(t, q);
    // q's block (plus its header) is free behind p: growing p stays put.
    EXPECT_EQ(tlsf_realloc(t, p, 120), p);
    EXPECT_EQ(p[63], 1);
    // Shrinking always stays put and gives the tail back.
    EXPECT_EQ(tlsf_realloc(t, p, 8), p);
    EXPECT_EQ(p[7], 1);
    // No room behind p any more (r is used): growing far moves the block.
    char* moved = static_cast<char*>(tlsf_realloc(t, p, 4000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    // A moving realloc copies the old contents to the new block.
    EXPECT_EQ(moved[0], 1);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(poolOf(a)), 0);
    tlsf_free(t, moved);
    tlsf_free(t, r);
    EXPECT_EQ(walk(poolOf(a)).freeBlocks, 1);
}

// Memory behind a pool joins it: its free tail grows, a used tail is
// followed by a new free block, and both serve requests that span the join.
TEST(Tlsf, ExtendedPoolServesWhatSpansTheJoin)
{
    // One pass leaves the end of the pool free. The other fills the pool with 256-byte blocks
    // until malloc fails, so the end is occupied.
    for (bool tailUsed : {false, true}) {
        Arena a(64 * 1024);
        const size_t first = 16 * 1024;
        tlsf_t t = tlsf_create_with_pool(a.memory, first);
        ASSERT_NE(t, nullptr);
        // The first pool's byte count excludes the control structure, which shares the first 16
        // KiB.
        const size_t poolBytes = first - tlsf_size();
        // The request the first part alone cannot hold.
        EXPECT_EQ(tlsf_malloc(t, 20 * 1024), nullptr);
        std::vector<void*> held;
        if (tailUsed) {
            while (void* p = tlsf_malloc(t, 256))
                held.push_back(p);
        }
        // Growing by only 8 bytes is refused as too little to form a block.
        EXPECT_FALSE(tlsf_extend_pool(t, poolOf(a), poolBytes, poolBytes + 8)) << "too little to add";
        // Extends over the whole rest of the arena. Afterwards only one free block may exist,
        // whichever way the old end looked.
        ASSERT_TRUE(tlsf_extend_pool(t, poolOf(a), poolBytes, a.size - tlsf_size()));
        EXPECT_EQ(tlsf_check(t), 0);
        EXPECT_EQ(tlsf_check_pool(poolOf(a)), 0);
        EXPECT_EQ(walk(poolOf(a)).freeBlocks, 1) << tailUsed;

        // 40 KiB is more than the original 16 KiB could ever hold, so this allocation must use the
        // added memory.
        char* big = static_cast<char*>(tlsf_malloc(t, 40 * 1024));
        ASSERT_NE(big, nullptr) << tailUsed;
        std::memset(big, 3, 40 * 1024);
        EXPECT_EQ(tlsf_check_pool(poolOf(a)), 0);
        tlsf_free(t, big);
        for (void* p : held)
            tlsf_free(t, p);
        EXPECT_EQ(tlsf_check(t), 0);
        Walk w = walk(poolOf(a));
        EXPECT_EQ(w.freeBlocks, 1);
        EXPECT_EQ(w.usedBlocks, 0);
    }
}

// Random malloc / realloc / free against a shadow copy of every block's
// contents, with the allocator's invariants checked throughout.
TEST(Tlsf, RandomWorkloadKeepsContentsAndInvariants)
{
    Arena a(256 * 1024);
    tlsf_t t = tlsf_create_with_pool(a.memory, a.size);
    ASSERT_NE(t, nullptr);
    // The free bytes of the fresh pool. After everything is freed, the total must return to this
    // figure exactly.
    const size_t initialFree = walk(poolOf(a)).freeBytes;

    // A live block with its requested size and the seed byte of its pattern. Byte i holds fill +
    // i, so a shifted or partial copy shows up as a mismatch.
    struct Live { unsigned char* p; size_t size; unsigned char fill; };
    std::vector<Live> live;
    // A fixed seed makes each run perform the same operation sequence.
    std::mt19937 rng(12345);
    int exhausted = 0;

    auto verify = [](const Live& l) {
        for (size_t i = 0; i < l.size; ++i)
            if (l.p[i] != static_cast<unsigned char>(l.fill + i))
                return false;
        return true;
    };
    auto fill = [](Live& l) {
        for (size_t i = 0; i < l.size; ++i)
            l.p[i] = static_cast<unsigned char>(l.fill + i);
    };

    for (int step = 0; step < 20000; ++step) {
        // 50% malloc, 30% free and 20% realloc. An empty live list forces a malloc.
        unsigned op = rng() % 10;
        // About one in eight sizes reaches up to 4000 bytes. The rest stay under 300, a mix that
        // fragments the pool.
        size_t size = 1 + rng() % (rng() % 8 == 0 ? 4000 : 300);
        if (op < 5 || live.empty()) {
            auto* p = static_cast<unsigned char*>(tlsf_malloc(t, size));
            if (!p) {
                ++exhausted;
                continue;
            }
            ASSERT_TRUE(aligned8(p));
            ASSERT_GE(tlsf_block_size(p), size);
            Live l{p, size, static_cast<unsigned char>(rng())};
            fill(l);
            live.push_back(l);
        } else if (op < 8) {
            size_t i = rng() % live.size();
            ASSERT_TRUE(verify(live[i])) << "step " << step;
            tlsf_free(t, live[i].p);
            // Swap-with-last removal keeps the vector compact. The order of live blocks does not
            // matter.
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t i = rng() % live.size();
            Live& l = live[i];
            auto* p = static_cast<unsigned char*>(tlsf_realloc(t, l.p, size));
            if (!p) {
                ++exhausted;
                ASSERT_TRUE(verify(l)); // a failed realloc leaves the block alone
                continue;
            }
            ASSERT_TRUE(aligned8(p));
            l.p = p;
            // Only the shorter of the old and new sizes is guaranteed to survive a realloc, so
            // only that prefix is checked before the block is refilled at its new size.
            if (size < l.size)
                l.size = size;
            ASSERT_TRUE(verify(l)) << "step " << step;
            l.size = size;
            fill(l);
        }
        // The full invariant checks run every 97 steps to keep the test fast.
        if (step % 97 == 0) {
            ASSERT_EQ(tlsf_check(t), 0) << "step " << step;
            ASSERT_EQ(tlsf_check_pool(poolOf(a)), 0) << "step " << step;
        }
    }
    // Requires that allocations failed at some point, so the out-of-memory paths of malloc and
    // realloc were actually exercised.
    EXPECT_GT(exhausted, 0) << "the workload should have filled the pool at times";

    for (const Live& l : live) {
        ASSERT_TRUE(verify(l));
        tlsf_free(t, l.p);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    Walk w = walk(poolOf(a));
    EXPECT_EQ(w.freeBlocks, 1);
    EXPECT_EQ(w.freeBytes, initialFree);
}

// A freed block serves a request of its size again, even one that the
// rounded search of its list skips, before the top's untouched pages do.
TEST(Tlsf, FreedBlocksServeBeforeTheTop)
{
    // Sizes from tiny to 64 KiB, so the freed blocks land in different size classes.
    for (size_t size : {size_t(40), size_t(1000), size_t(4096), size_t(5000), size_t(65536)}) {
        Arena a(1024 * 1024);
        tlsf_t t = tlsf_create_with_pool(a.memory, a.size);
        ASSERT_NE(t, nullptr);
        std::vector<void*> blocks;
        // 8 blocks, plus a small guard after them. Freeing the even ones leaves four holes, each
        // with a used neighbour on both sides, so they cannot merge.
        for (int i = 0; i < 8; ++i)
            blocks.push_back(tlsf_malloc(t, size));
        void* guard = tlsf_malloc(t, 8); // keeps the freed ones off the top
        const size_t top = tlsf_top_size(t);
        for (int i = 0; i < 8; i += 2)
            tlsf_free(t, blocks[i]);
        for (int i = 0; i < 8; i += 2) {
            void* again = tlsf_malloc(t, size);
            // An address below the guard means a freed hole was reused rather than space after the
            // guard.
            EXPECT_LT(again, guard) << size;
            blocks[i] = again;
        }
        EXPECT_EQ(tlsf_top_size(t), top) << size << ": the top was touched";
        for (void* p : blocks)
            tlsf_free(t, p);
        tlsf_free(t, guard);
        EXPECT_EQ(tlsf_check(t), 0);
        EXPECT_EQ(tlsf_check_pool(poolOf(a)), 0);
        EXPECT_EQ(walk(poolOf(a)).freeBlocks, 1);
    }
}

// The top gives its end back and grows again; what lies before it stays.
TEST(Tlsf, ShrunkPoolKeepsItsBlocksAndGrowsAgain)
{
    Arena a(256 * 1024);
    const size_t bytes = a.size - tlsf_size();
    tlsf_t t = tlsf_create_with_pool(a.memory, a.size);
    ASSERT_NE(t, nullptr);
    // kept sits at the start of the pool. big follows it and reaches past 64 KiB, which blocks the
    // first shrink.
    char* kept = static_cast<char*>(tlsf_malloc(t, 1000));
    std::memset(kept, 4, 1000);
    void* big = tlsf_malloc(t, 100 * 1024);
    EXPECT_FALSE(tlsf_shrink_pool(t, poolOf(a), bytes, 64 * 1024)) << "a used block lies there";
    tlsf_free(t, big);
    const size_t small = 16 * 1024;
    // A shrink to the current size gives nothing back and is refused.
    EXPECT_FALSE(tlsf_shrink_pool(t, poolOf(a), bytes, bytes)) << "nothing to give back";
    ASSERT_TRUE(tlsf_shrink_pool(t, poolOf(a), bytes, small));
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(poolOf(a)), 0);
    // After the shrink the free top is under 16 KiB, because kept and the block headers take part
    // of the kept range.
    EXPECT_LT(tlsf_top_size(t), small);
    EXPECT_EQ(tlsf_malloc(t, 20 * 1024), nullptr) << "beyond the end given back";

    // Extending back to the full size must again allow a 100 KiB block. Writing it all must not
    // touch kept.
    ASSERT_TRUE(tlsf_extend_pool(t, poolOf(a), small, bytes));
    char* again = static_cast<char*>(tlsf_malloc(t, 100 * 1024));
    ASSERT_NE(again, nullptr);
    std::memset(again, 5, 100 * 1024);
    EXPECT_EQ(kept[999], 4);
    tlsf_free(t, again);
    tlsf_free(t, kept);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(poolOf(a)), 0);
    EXPECT_EQ(walk(poolOf(a)).freeBlocks, 1);
}
