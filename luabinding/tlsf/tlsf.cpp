#include "tlsf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TLSF_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TLSF_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TLSF_POISON(p, n) ((void)(p), (void)(n))
#define TLSF_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// 8-byte alignment: what Lua needs for doubles and pointers on 64-bit.
constexpr int kAlignLog2 = 3;
constexpr size_t kAlign = size_t(1) << kAlignLog2;

// 32 second-level lists per first-level class; blocks below 256 bytes are
// spread linearly over the lists of class 0.
constexpr int kSlLog2 = 5;
constexpr int kSlCount = 1 << kSlLog2;
constexpr int kFlShift = kSlLog2 + kAlignLog2;
// Blocks up to 256 GiB on 64-bit: a pool that grew large, and then emptied,
// is one free block.
constexpr int kFlMax = sizeof(size_t) == 8 ? 38 : 30;
constexpr int kFlCount = kFlMax - kFlShift + 1;
constexpr size_t kSmallBlock = size_t(1) << kFlShift;

// Bits of the size word (sizes are multiples of 8).
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;

// The physical predecessor link is only valid while that predecessor is free:
// it lives in the last word of the predecessor's payload. The free-list links
// live in the block's own payload, so a used block costs one size word.
struct Block
{
    Block* prevPhys;
    size_t size;
    Block* nextFree;
    Block* prevFree;
};

constexpr size_t kOverhead = sizeof(size_t);
constexpr size_t kStartOffset = offsetof(Block, size) + sizeof(size_t);
constexpr size_t kBlockMin = sizeof(Block) - sizeof(Block*);
constexpr size_t kBlockMax = size_t(1) << kFlMax;

static_assert(kStartOffset % kAlign == 0, "user memory must stay aligned");
static_assert(kSlCount <= 32, "second-level bitmap is 32 bits");
static_assert(kFlCount <= 32, "first-level bitmap is 32 bits");

struct Control
{
    Block null; // end of every free list
    unsigned flBitmap;
    unsigned slBitmap[kFlCount];
    Block* blocks[kFlCount][kSlCount];
    // The sentinel of the pool that grows (the last one added or extended).
    // The free block before it, the top, is in no list: its pages beyond
    // what was used are untouched, so it serves only what no list can.
    Block* topEnd;
};

static_assert(sizeof(Control) % kAlign == 0, "pool memory behind the control must stay aligned");

[[noreturn]] void fail(const char* expression, const char* function)
{
    std::fprintf(stderr, "luabinding/tlsf: %s: Assertion `%s' failed.\n", function, expression);
    std::abort();
}

// Invariants of the allocator itself; ordinary use never trips them, and a
// broken free list would otherwise corrupt the Lua heap silently.
#define TLSF_ASSERT(cond, text) ((cond) ? (void)0 : fail(#cond " && " #text, __func__))

int ffsBit(unsigned word) { return __builtin_ffs(int(word)) - 1; }
int flsSize(size_t size) { return size ? 63 - __builtin_clzll(size) : -1; }

size_t blockSize(const Block* b) { return b->size & ~(kFreeBit | kPrevFreeBit); }
void setBlockSize(Block* b, size_t size) { b->size = size | (b->size & (kFreeBit | kPrevFreeBit)); }
bool isLast(const Block* b) { return blockSize(b) == 0; }
bool isFree(const Block* b) { return b->size & kFreeBit; }
void setFree(Block* b) { b->size |= kFreeBit; }
void setUsed(Block* b) { b->size &= ~kFreeBit; }
bool isPrevFree(const Block* b) { return b->size & kPrevFreeBit; }
void setPrevFree(Block* b) { b->size |= kPrevFreeBit; }
void setPrevUsed(Block* b) { b->size &= ~kPrevFreeBit; }

Block* fromPtr(const void* p) { return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) - kStartOffset); }
void* toPtr(const Block* b) { return const_cast<char*>(reinterpret_cast<const char*>(b)) + kStartOffset; }
Block* offsetToBlock(const void* p, ptrdiff_t offset)
{
    return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) + offset);
}
bool aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & (kAlign - 1)) == 0; }
size_t alignUp(size_t x) { return (x + (kAlign - 1)) & ~(kAlign - 1); }
size_t alignDown(size_t x) { return x & ~(kAlign - 1); }

Block* blockPrev(const Block* b)
{
    TLSF_ASSERT(isPrevFree(b), "previous block must be free");
    return b->prevPhys;
}

Block* blockNext(const Block* b)
{
    TLSF_ASSERT(!isLast(b), "");
    return offsetToBlock(toPtr(b), ptrdiff_t(blockSize(b) - kOverhead));
}

Block* linkNext(Block* b)
{
    Block* next = blockNext(b);
    next->prevPhys = b;
    return next;
}

void markAsFree(Block* b)
{
    Block* next = linkNext(b);
    setPrevFree(next);
    setFree(b);
}

void markAsUsed(Block* b)
{
    Block* next = blockNext(b);
    setPrevUsed(next);
    setUsed(b);
}

// A free block's payload is poisoned except its two list links and its last
// word (the next block's predecessor link), which the allocator itself uses.
void poisonFree(Block* b)
{
    size_t size = blockSize(b);
    if (size > 2 * sizeof(Block*) + sizeof(Block*))
        TLSF_POISON(static_cast<char*>(toPtr(b)) + 2 * sizeof(Block*), size - 3 * sizeof(Block*));
}

void unpoisonFree(Block* b)
{
    TLSF_UNPOISON(toPtr(b), blockSize(b));
}

void mappingInsert(size_t size, int* fl, int* sl)
{
    if (size < kSmallBlock) {
        *fl = 0;
        *sl = int(size / kAlign);
    } else {
        int f = flsSize(size);
        *sl = int(size >> (f - kSlLog2)) ^ kSlCount;
        *fl = f - (kFlShift - 1);
    }
}

// Rounds up to the next list boundary so that any block of the found list fits.
void mappingSearch(size_t size, int* fl, int* sl)
{
    if (size >= kSmallBlock)
        size += (size_t(1) << (flsSize(size) - kSlLog2)) - 1;
    mappingInsert(size, fl, sl);
}

Block* searchSuitable(Control* c, int* fl, int* sl)
{
    int f = *fl;
    int s = *sl;
    unsigned slMap = c->slBitmap[f] & (~0u << s);
    if (!slMap) {
        unsigned flMap = f + 1 < 32 ? c->flBitmap & (~0u << (f + 1)) : 0;
        if (!flMap)
            return nullptr;
        f = ffsBit(flMap);
        *fl = f;
        slMap = c->slBitmap[f];
    }
    TLSF_ASSERT(slMap, "internal error - second level bitmap is null");
    s = ffsBit(slMap);
    *sl = s;
    return c->blocks[f][s];
}

void removeFree(Control* c, Block* b, int fl, int sl)
{
    Block* prev = b->prevFree;
    Block* next = b->nextFree;
    TLSF_ASSERT(prev, "prev_free field can not be null");
    TLSF_ASSERT(next, "next_free field can not be null");
    next->prevFree = prev;
    prev->nextFree = next;
    if (c->blocks[fl][sl] == b) {
        c->blocks[fl][sl] = next;
        if (next == &c->null) {
            c->slBitmap[fl] &= ~(1u << sl);
            if (!c->slBitmap[fl])
                c->flBitmap &= ~(1u << fl);
        }
    }
    unpoisonFree(b);
}

void insertFree(Control* c, Block* b, int fl, int sl)
{
    Block* current = c->blocks[fl][sl];
    TLSF_ASSERT(current, "free list cannot have a null entry");
    TLSF_ASSERT(b, "cannot insert a null entry into the free list");
    b->nextFree = current;
    b->prevFree = &c->null;
    current->prevFree = b;
    TLSF_ASSERT(aligned(toPtr(b)), "block not aligned properly");
    c->blocks[fl][sl] = b;
    c->flBitmap |= 1u << fl;
    c->slBitmap[fl] |= 1u << sl;
    poisonFree(b);
}

bool isTop(const Control* c, const Block* b)
{
    return offsetToBlock(toPtr(b), ptrdiff_t(blockSize(b) - kOverhead)) == c->topEnd;
}

Block* topBlock(const Control* c)
{
    return c->topEnd && isPrevFree(c->topEnd) ? c->topEnd->prevPhys : nullptr;
}

void blockRemove(Control* c, Block* b)
{
    if (isTop(c, b)) {
        unpoisonFree(b);
        return;
    }
    int fl, sl;
    mappingInsert(blockSize(b), &fl, &sl);
    removeFree(c, b, fl, sl);
}

void blockInsert(Control* c, Block* b)
{
    if (isTop(c, b)) {
        poisonFree(b);
        return;
    }
    int fl, sl;
    mappingInsert(blockSize(b), &fl, &sl);
    insertFree(c, b, fl, sl);
}

bool canSplit(const Block* b, size_t size) { return blockSize(b) >= sizeof(Block) + size; }

Block* split(Block* b, size_t size)
{
    Block* remaining = offsetToBlock(toPtr(b), ptrdiff_t(size - kOverhead));
    size_t remainSize = blockSize(b) - (size + kOverhead);
    TLSF_ASSERT(aligned(toPtr(remaining)), "remaining block not aligned properly");
    TLSF_ASSERT(remainSize >= kBlockMin, "block split with invalid size");
    remaining->size = remainSize;
    setBlockSize(b, size);
    markAsFree(remaining);
    return remaining;
}

Block* absorb(Block* prev, Block* b)
{
    TLSF_ASSERT(!isLast(prev), "previous block can't be last!");
    prev->size += blockSize(b) + kOverhead;
    linkNext(prev);
    return prev;
}

Block* mergePrev(Control* c, Block* b)
{
    if (isPrevFree(b)) {
        Block* prev = blockPrev(b);
        TLSF_ASSERT(prev, "prev physical block can't be null");
        TLSF_ASSERT(isFree(prev), "prev block is not free though marked as such");
        blockRemove(c, prev);
        b = absorb(prev, b);
    }
    return b;
}

Block* mergeNext(Control* c, Block* b)
{
    Block* next = blockNext(b);
    TLSF_ASSERT(next, "next physical block can't be null");
    if (isFree(next)) {
        TLSF_ASSERT(!isLast(b), "previous block can't be last!");
        blockRemove(c, next);
        b = absorb(b, next);
    }
    return b;
}

void trimFree(Control* c, Block* b, size_t size)
{
    TLSF_ASSERT(isFree(b), "block must be free");
    if (canSplit(b, size)) {
        Block* remaining = split(b, size);
        linkNext(b);
        setPrevFree(remaining);
        blockInsert(c, remaining);
    }
}

void trimUsed(Control* c, Block* b, size_t size)
{
    TLSF_ASSERT(!isFree(b), "block must be used");
    if (canSplit(b, size)) {
        Block* remaining = split(b, size);
        setPrevUsed(remaining);
        remaining = mergeNext(c, remaining);
        blockInsert(c, remaining);
    }
}

Block* locateFree(Control* c, size_t size)
{
    int fl = 0, sl = 0;
    Block* b = nullptr;
    if (size) {
        mappingSearch(size, &fl, &sl);
        if (fl < kFlCount)
            b = searchSuitable(c, &fl, &sl);
    }
    if (b) {
        TLSF_ASSERT(blockSize(b) >= size, "");
        removeFree(c, b, fl, sl);
    }
    return b;
}

// What the rounded search skipped: a block of the request's own list that
// fits (a freed block of the very size asked again), then the top. A few
// of the list are looked at, so that this stays constant time.
Block* locateExactOrTop(Control* c, size_t size)
{
    int fl, sl;
    mappingInsert(size, &fl, &sl);
    if (fl < kFlCount) {
        int looked = 0;
        for (Block* b = c->blocks[fl][sl]; b != &c->null && looked < 8; b = b->nextFree, ++looked) {
            if (blockSize(b) >= size) {
                removeFree(c, b, fl, sl);
                return b;
            }
        }
    }
    Block* top = topBlock(c);
    if (!top || blockSize(top) < size)
        return nullptr;
    unpoisonFree(top);
    return top;
}

void* prepareUsed(Control* c, Block* b, size_t size)
{
    if (!b)
        return nullptr;
    trimFree(c, b, size);
    markAsUsed(b);
    return toPtr(b);
}

// 0 for a request that cannot be served at all.
size_t adjustRequest(size_t size)
{
    if (!size || size >= kBlockMax)
        return 0;
    size_t a = alignUp(size);
    return a < kBlockMin ? kBlockMin : a;
}

} // namespace

size_t tlsf_size() { return sizeof(Control); }
size_t tlsf_align_size() { return kAlign; }
size_t tlsf_block_size_min() { return kBlockMin; }
size_t tlsf_block_size_max() { return kBlockMax; }
size_t tlsf_pool_overhead() { return 2 * kOverhead; }
size_t tlsf_alloc_overhead() { return kOverhead; }

size_t tlsf_block_size(void* ptr)
{
    return ptr ? blockSize(fromPtr(ptr)) : 0;
}

tlsf_t tlsf_create(void* mem)
{
    if (!aligned(mem)) {
        std::fprintf(stderr, "tlsf_create: Memory must be aligned to %zu bytes.\n", kAlign);
        return nullptr;
    }
    Control* c = static_cast<Control*>(mem);
    c->null.nextFree = &c->null;
    c->null.prevFree = &c->null;
    c->flBitmap = 0;
    c->topEnd = nullptr;
    for (int i = 0; i < kFlCount; ++i) {
        c->slBitmap[i] = 0;
        for (int j = 0; j < kSlCount; ++j)
            c->blocks[i][j] = &c->null;
    }
    return c;
}

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes)
{
    if (!aligned(mem)) {
        std::fprintf(stderr, "tlsf_add_pool: Memory must be aligned by %zu bytes.\n", kAlign);
        return nullptr;
    }
    size_t poolBytes = bytes > tlsf_pool_overhead() ? alignDown(bytes - tlsf_pool_overhead()) : 0;
    if (poolBytes < kBlockMin || poolBytes >= kBlockMax) {
        std::fprintf(stderr, "tlsf_add_pool: Memory size must be between %zu and %zu bytes.\n",
                     kBlockMin + tlsf_pool_overhead(), kBlockMax - kAlign + tlsf_pool_overhead());
        return nullptr;
    }
    Control* c = static_cast<Control*>(tlsf);

    // The first block starts one word before the pool so that its
    // predecessor link (never used: nothing precedes it) lies outside.
    Block* b = offsetToBlock(mem, -ptrdiff_t(kOverhead));
    b->size = poolBytes;
    setFree(b);
    setPrevUsed(b);

    // Zero-size used sentinel: merging stops there.
    Block* last = linkNext(b);
    last->size = 0;
    setUsed(last);
    setPrevFree(last);

    // This pool grows from now on: the top of the one before joins the lists.
    Block* oldTop = topBlock(c);
    c->topEnd = last;
    if (oldTop)
        blockInsert(c, oldTop);
    blockInsert(c, b);
    return mem;
}

bool tlsf_extend_pool(tlsf_t tlsf, pool_t pool, size_t oldBytes, size_t newBytes)
{
    const size_t oldPoolBytes = alignDown(oldBytes - tlsf_pool_overhead());
    const size_t newPoolBytes = newBytes > tlsf_pool_overhead() ? alignDown(newBytes - tlsf_pool_overhead()) : 0;
    // The old sentinel becomes a block of its own: it needs room for one.
    if (newPoolBytes < oldPoolBytes + kOverhead + kBlockMin || newPoolBytes >= kBlockMax)
        return false;
    Control* c = static_cast<Control*>(tlsf);

    // The sentinel's header starts where add_pool (or the last extension)
    // put it; it turns into a free block reaching the new sentinel.
    Block* b = offsetToBlock(pool, ptrdiff_t(oldPoolBytes));
    TLSF_ASSERT(isLast(b) && !isFree(b), "pool end must be its sentinel");
    if (c->topEnd != b) {
        // This pool grows from now on: its last free block leaves the lists,
        // the other pool's top joins them.
        Block* oldTop = topBlock(c);
        Block* newTop = isPrevFree(b) ? b->prevPhys : nullptr;
        if (newTop)
            blockRemove(c, newTop);
        c->topEnd = b;
        if (oldTop)
            blockInsert(c, oldTop);
    }
    // Memory a shrink gave back may still be marked.
    TLSF_UNPOISON(b, newPoolBytes - oldPoolBytes + 2 * kOverhead);
    setBlockSize(b, newPoolBytes - oldPoolBytes - kOverhead);
    setFree(b);

    Block* last = linkNext(b);
    last->size = 0;
    setUsed(last);
    setPrevFree(last);

    b = mergePrev(c, b);
    c->topEnd = last;
    blockInsert(c, b);
    return true;
}

bool tlsf_shrink_pool(tlsf_t tlsf, pool_t pool, size_t oldBytes, size_t newBytes)
{
    Control* c = static_cast<Control*>(tlsf);
    if (newBytes <= tlsf_pool_overhead() || newBytes >= oldBytes)
        return false;
    const size_t oldPoolBytes = alignDown(oldBytes - tlsf_pool_overhead());
    const size_t newPoolBytes = alignDown(newBytes - tlsf_pool_overhead());
    Block* end = offsetToBlock(pool, ptrdiff_t(oldPoolBytes));
    Block* top = topBlock(c);
    if (end != c->topEnd || !top)
        return false;
    char* newEnd = static_cast<char*>(pool) + newPoolBytes;
    char* topStart = reinterpret_cast<char*>(top);
    if (newEnd < topStart + kOverhead + kBlockMin)
        return false;
    unpoisonFree(top);
    setBlockSize(top, size_t(newEnd - topStart) - kOverhead);
    Block* last = linkNext(top);
    TLSF_ASSERT(last == offsetToBlock(pool, ptrdiff_t(newPoolBytes)), "shrunk pool must end at its sentinel");
    last->size = 0;
    setUsed(last);
    setPrevFree(last);
    c->topEnd = last;
    poisonFree(top);
    return true;
}

size_t tlsf_top_size(tlsf_t tlsf)
{
    const Block* top = topBlock(static_cast<const Control*>(tlsf));
    return top ? blockSize(top) : 0;
}

tlsf_t tlsf_create_with_pool(void* mem, size_t bytes)
{
    if (bytes < tlsf_size())
        return nullptr;
    tlsf_t t = tlsf_create(mem);
    if (!t)
        return nullptr;
    if (!tlsf_add_pool(t, static_cast<char*>(mem) + tlsf_size(), bytes - tlsf_size()))
        return nullptr;
    return t;
}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    Control* c = static_cast<Control*>(tlsf);
    size_t adjusted = adjustRequest(size);
    if (!adjusted)
        return nullptr;
    Block* b = locateFree(c, adjusted);
    if (!b)
        b = locateExactOrTop(c, adjusted);
    return prepareUsed(c, b, adjusted);
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
    if (!ptr)
        return;
    Control* c = static_cast<Control*>(tlsf);
    Block* b = fromPtr(ptr);
    TLSF_ASSERT(!isFree(b), "block already marked as free");
    markAsFree(b);
    b = mergePrev(c, b);
    b = mergeNext(c, b);
    blockInsert(c, b);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size)
{
    Control* c = static_cast<Control*>(tlsf);
    if (ptr && size == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (!ptr)
        return tlsf_malloc(tlsf, size);

    size_t adjusted = adjustRequest(size);
    if (!adjusted)
        return nullptr; // too large: the old block stays as it is

    Block* b = fromPtr(ptr);
    TLSF_ASSERT(!isFree(b), "block already marked as free");
    Block* next = blockNext(b);
    size_t current = blockSize(b);
    size_t combined = current + blockSize(next) + kOverhead;

    if (adjusted > current && (!isFree(next) || adjusted > combined)) {
        void* moved = tlsf_malloc(tlsf, size);
        if (moved) {
            std::memcpy(moved, ptr, current < size ? current : size);
            tlsf_free(tlsf, ptr);
        }
        return moved;
    }

    if (adjusted > current) {
        mergeNext(c, b);
        markAsUsed(b);
    }
    trimUsed(c, b, adjusted);
    return ptr;
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user)
{
    Block* b = offsetToBlock(pool, -ptrdiff_t(kOverhead));
    while (b && !isLast(b)) {
        walker(toPtr(b), blockSize(b), !isFree(b), user);
        b = blockNext(b);
    }
}

int tlsf_check(tlsf_t tlsf)
{
    Control* c = static_cast<Control*>(tlsf);
    int faults = 0;
    for (int i = 0; i < kFlCount; ++i) {
        for (int j = 0; j < kSlCount; ++j) {
            bool flBit = c->flBitmap & (1u << i);
            bool slBit = c->slBitmap[i] & (1u << j);
            Block* b = c->blocks[i][j];
            faults += !flBit && slBit;
            faults += flBit != (c->slBitmap[i] != 0);
            if (!slBit) {
                faults += b != &c->null;
                continue;
            }
            faults += b == &c->null;
            for (; b != &c->null; b = b->nextFree) {
                int fl, sl;
                faults += !isFree(b);
                faults += isPrevFree(b); // neighbours are always merged
                faults += !isFree(b) || isLast(b) ? 0 : isFree(blockNext(b));
                faults += !isLast(b) && !isPrevFree(blockNext(b));
                faults += blockSize(b) < kBlockMin;
                mappingInsert(blockSize(b), &fl, &sl);
                faults += fl != i || sl != j;
            }
        }
    }
    return faults;
}

int tlsf_check_pool(pool_t pool)
{
    int faults = 0;
    bool prevFree = false;
    Block* b = offsetToBlock(pool, -ptrdiff_t(kOverhead));
    for (;;) {
        faults += isPrevFree(b) != prevFree;
        faults += !aligned(toPtr(b));
        if (isLast(b))
            break;
        faults += prevFree && isFree(b);
        faults += blockSize(b) < kBlockMin;
        prevFree = isFree(b);
        Block* next = blockNext(b);
        faults += prevFree && next->prevPhys != b;
        b = next;
    }
    return faults;
}
