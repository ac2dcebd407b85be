#pragma once

// The MT19937 Mersenne Twister: the generator of "vrkb".random and the
// keystream source of the packed-file unscrambling. Both depend on its exact
// outputs, so this is the published algorithm with its published constants.

#include <cstdint>

struct MTState
{
    static constexpr int N = 624;
    // index values besides 0..623: the state is spent and is regenerated
    // before the next draw; or it was never seeded and the next draw seeds
    // it with 5489 first.
    static constexpr int32_t kRegenerate = 624;
    static constexpr int32_t kUnseeded = 625;

    uint32_t seed = 0;
    uint32_t mt[N] = {};
    int32_t index = kUnseeded;
};

// The standard seeding; leaves index at kRegenerate.
void mt_seed(MTState* state, uint32_t seed);

// The next tempered 32-bit output. index must be 0..625.
uint32_t mt_next(MTState* state);
