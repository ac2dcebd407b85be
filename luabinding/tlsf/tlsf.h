#pragma once

// Two-level segregated fit allocator: constant-time malloc and free with
// immediate coalescing, over memory handed to it by the caller. Not
// thread-safe: one thread at a time per allocator.
//
// Blocks are aligned to 8 bytes and carry one size word of overhead; the
// free-list links live inside free blocks only.
//
// The pool added or extended last is the one that grows; its last free
// block, the top, serves a request only when no other free block can, so
// that freed memory (its pages already touched) is used again before pages
// the top has never handed out.

#include <cstddef>

using tlsf_t = void*;
using pool_t = void*;

// Builds the control structure in `mem` (tlsf_size() bytes, 8-aligned).
tlsf_t tlsf_create(void* mem);
// Control structure at the start of `mem`, one pool behind it.
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes);
pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes);
// The memory behind a pool added with oldBytes (or last extended to them)
// joins it: [pool, pool + newBytes) must be valid. False when newBytes adds
// too little or makes the pool larger than one block may be.
bool tlsf_extend_pool(tlsf_t tlsf, pool_t pool, size_t oldBytes, size_t newBytes);
// The end of the growing pool leaves it: [pool + newBytes, pool + oldBytes)
// is no longer touched. False (nothing changed) unless that range lies
// within the top and the top keeps at least tlsf_block_size_min() bytes.
bool tlsf_shrink_pool(tlsf_t tlsf, pool_t pool, size_t oldBytes, size_t newBytes);
// The top's bytes (0 when the growing pool ends in a used block).
size_t tlsf_top_size(tlsf_t tlsf);

// Null when no free block is large enough, or for a size of 0 or beyond
// tlsf_block_size_max(). tlsf_realloc leaves the old block intact when it
// fails.
void* tlsf_malloc(tlsf_t tlsf, size_t size);
void tlsf_free(tlsf_t tlsf, void* ptr);
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size);

// Usable bytes of an allocated block.
size_t tlsf_block_size(void* ptr);

size_t tlsf_size();
size_t tlsf_align_size();
size_t tlsf_block_size_min();
size_t tlsf_block_size_max();
size_t tlsf_pool_overhead();
size_t tlsf_alloc_overhead();

// Walks a pool's blocks in address order.
using tlsf_walker = void (*)(void* ptr, size_t size, int used, void* user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user);

// Consistency checks of the free lists and bitmaps, and of one pool's
// physical block chain; both return the number of faults found.
int tlsf_check(tlsf_t tlsf);
int tlsf_check_pool(pool_t pool);
