#pragma once

#include <cstddef>

// Giving freed memory back to the system. The player keeps freed heap space
// between frames, so that the next frame's arrays reuse it without faulting
// pages in again; what a dropped scene freed therefore stays with the process
// until someone asks. A full collection of the scripts' memory asks (and so a
// memory warning, which collects), and the host gives the memory back over
// the next frames, once the render thread has let go of what the dropped
// scene was drawn with: the modules' scratch storage (hooks below) at once,
// the software rasteriser's finished scenes after the next replay
// (glfence_recycleDriverScenes), the frame recordings what a larger frame
// left in them, then the heap its free pages.

// Free heap space kept between frames (glibc's trim threshold).
constexpr size_t kMemoryKeptFreed = size_t(16) << 20;

// Any thread.
void memoryrelease_request();
// Storage a module keeps between frames for reuse (scratch stacks that grow
// to the largest scene walked) is given back by a hook it adds; the host runs
// the hooks on the main thread, between frames, when a release starts.
using MemoryReleaseHook = void (*)();
void memoryrelease_addHook(MemoryReleaseHook hook);
void memoryrelease_runHooks();
// The host, once a frame: true once for any number of requests since the
// last call.
bool memoryrelease_take();
// Hands the heap's free pages back to the system when more than the space
// kept between frames lies free; true when it did.
bool memoryrelease_trimHeap();
