#pragma once

#include <cstdint>
#include <string>

// Under an address-space limit (`ulimit -v`) below what the player maps at
// rest, Mesa's software GL driver fails while the player starts in ways it
// does not report: a crash, a hang, a library half loaded. The player
// refuses such a limit before it loads anything of the driver.
//
// What it maps at rest (a bitmap drawn for 120 frames, no limit): 530 MiB
// headless and 550 MiB in a window without the driver's rasterizer threads,
// and 145-150 MiB more for each (their stacks and allocation arenas): 1.7
// GiB with 8. The bound is that, rounded up, and the room the player leaves
// the driver to draw in under a limit (kAddressRoomLeft, addressroom.h): a
// limit the start accepts leaves the driver that room.

// What the player maps at rest, rounded up, in MiB.
uint64_t addressspace_atRestMiB(int rasterThreads);
// The bound in MiB for `rasterThreads` rasterizer threads.
uint64_t addressspace_neededMiB(int rasterThreads);

// The rasterizer threads the driver starts: LP_NUM_THREADS (`setting`,
// null when unset) when it is a number, else one per processor when there
// are several; at most 32, as the driver takes.
int addressspace_rasterThreads(const char* setting, long processors);

// False, with the message, when the process's address-space limit is below
// the bound for this machine.
bool addressspace_check(std::string* error);
