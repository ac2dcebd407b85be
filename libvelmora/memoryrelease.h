#pragma once

#include <cstddef>

// Giving freed memory back to the system. The player keeps freed heap space
// between frames, so that the next frame's arrays reuse it without faulting
// pages in again; what a dropped scene freed therefore stays with the process
// until someone asks. The memory warning asks (it collects, then asks), and
// so does a full collection of the scripts' memory that freed much; the host
// gives the memory back over the next frames, once the render thread has let
// go of what the dropped scene was drawn with: the modules' scratch storage
// (hooks below) at once, the software rasteriser's finished scenes after the
// next replay (glfence_recycleDriverScenes), the frame recordings what a
// larger frame left in them, then the heap its free pages.
//
// A release costs the frames after it what they grow back (tens of ms with a
// few hundred sprites), so collections ask only when they freed at least
// kMemoryWorthReleasing, and not again within kMemoryReleaseSpacing: a game
// that collects every frame pays for its collections alone.

// Free heap space kept between frames (glibc's trim threshold).
constexpr size_t kMemoryKeptFreed = size_t(16) << 20;
// What a collection must free to ask for a release.
constexpr size_t kMemoryWorthReleasing = size_t(4) << 20;
// Seconds of the engine clock (gclock.h) from the start of one release to
// the next that a collection asks for; one asked for sooner waits until then.
constexpr double kMemoryReleaseSpacing = 5.0;

// Any thread: a release at the next frame, whenever the last one was (the
// memory warning).
void memoryrelease_request();
// The heap's bytes in use (held for the program, not kept free). Walks the
// heap's free lists: for around a collection, not for every frame.
size_t memoryrelease_heapInUse();
// Main thread, after a full collection of the scripts' memory: asks for a
// release when it freed at least kMemoryWorthReleasing bytes, at the next
// frame or, within kMemoryReleaseSpacing of the last release, once that has
// passed.
void memoryrelease_collected(size_t freedBytes);
// Storage a module keeps between frames for reuse (scratch stacks that grow
// to the largest scene walked) is given back by a hook it adds; the host runs
// the hooks on the main thread, between frames, when a release starts.
using MemoryReleaseHook = void (*)();
void memoryrelease_addHook(MemoryReleaseHook hook);
void memoryrelease_runHooks();
// The host, once a frame on the main thread: true when a release starts, once
// for any number of requests since the last one.
bool memoryrelease_take();
// Hands the heap's free pages back to the system when more than the space
// kept between frames lies free; true when it did.
bool memoryrelease_trimHeap();
