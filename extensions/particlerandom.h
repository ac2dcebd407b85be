#pragma once

#include <cstdint>

// The particle systems' random numbers: one MT19937 state shared by every
// generator object, seeded with 5489 by the first one made and never again,
// so every run draws the same sequence.
class MTRand_int32
{
public:
    MTRand_int32();
    virtual ~MTRand_int32() = default;

    // Reseeds the shared state (tests).
    static void setSeed(uint32_t seed);
    // The next raw 32-bit output of the shared state.
    static uint32_t rand_int32();
};

class MTRand_closed : public MTRand_int32
{
};

// Makes the process-wide generator object (seeding the shared state on the
// first call).
void initParticleRandom();
