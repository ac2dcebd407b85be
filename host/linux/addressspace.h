#pragma once

#include <cstdint>
#include <string>

// Under an address-space limit (`ulimit -v`) below what the player maps at
// rest, Mesa's software GL driver fails while the player starts in ways it
// does not report: a crash, a hang, a library half loaded. The player
// refuses such a limit before it loads anything of the driver.
//
// What it maps at rest under a limit (a bitmap drawn for 120 frames, every
// thread's allocations from one arena, addressspace_check): at most 370 MiB
// headless and 310 MiB in a window of the default 320x480 pixels without the
// driver's rasterizer threads, and 17 MiB more for each (their stacks): 520
// MiB with 8 in a window of 2800x1800. A larger screen maps 16.5 bytes more
// for each further pixel in a window (its frame drawn off-screen, read back
// and put on the window through shared memory), fewer headless: 77 MiB more
// for a window of 2800x1800. The bound is that, with a margin, what playing
// a video maps (kAddressRoomVideo, addressroom.h: its libraries stay mapped
// once loaded, and its decoding's heap stays mapped after it, so keeping
// room for it at start would give nothing back) and the room the player
// leaves the driver to draw in under a limit (kAddressRoomLeft): a limit the
// start accepts leaves the driver that room, a video played or not, for the
// screen the run starts with.

// What the player maps at rest, with the margin, in MiB, with a screen of
// pixelWidth x pixelHeight.
uint64_t addressspace_atRestMiB(int rasterThreads, int pixelWidth, int pixelHeight);
// The bound in MiB for `rasterThreads` rasterizer threads and that screen:
// what it maps at rest, what a video maps and the driver's room.
uint64_t addressspace_neededMiB(int rasterThreads, int pixelWidth, int pixelHeight);

// The rasterizer threads the driver starts: LP_NUM_THREADS (`setting`,
// null when unset) when it is a number, else one per processor when there
// are several; at most 32, as the driver takes.
int addressspace_rasterThreads(const char* setting, long processors);

// False, with the message, when the process's address-space limit is below
// the bound for this machine and a screen of pixelWidth x pixelHeight. Under
// a limit it accepts, every thread allocates from one malloc arena from then
// on (called before any thread starts).
bool addressspace_check(int pixelWidth, int pixelHeight, std::string* error);
