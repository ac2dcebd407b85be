/*
 * Backs every generator object with one function-local MT19937 engine. The constructor seeds it
 * once, guarded by a file-level flag, and initParticleRandom forces that first construction.
 */
#include "particlerandom.h"

#include <random>

namespace {

// std::mt19937 is MT19937 with the reference seeding and tempering.
std::mt19937& sharedState()
{
    static std::mt19937 state;
    return state;
}

bool s_seeded = false;

} // namespace

MTRand_int32::MTRand_int32()
{
    if (!s_seeded) {
        setSeed(5489);
        s_seeded = true;
    }
}

void MTRand_int32::setSeed(uint32_t seed)
{
    sharedState().seed(seed);
}

uint32_t MTRand_int32::rand_int32()
{
    return static_cast<uint32_t>(sharedState()());
}

void initParticleRandom()
{
    static MTRand_closed generator;
    (void)generator;
}
