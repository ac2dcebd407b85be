/*
 * Implements the Mersenne Twister generator: mt_seed fills the 624-word state, regenerate twists
 * all of it in place once every 624 draws, and mt_next tempers one word per call.
 */
#include "mt19937.h"

namespace {

constexpr int M = 397;
constexpr uint32_t kMatrixA = 0x9908b0dfu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7fffffffu;

uint32_t twist(uint32_t upper, uint32_t lower, uint32_t far)
{
    const uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

void regenerate(MTState* s)
{
    uint32_t* mt = s->mt;
    int k = 0;
    // Split into three loops so no index needs a modulo: later entries read words this pass
    // already replaced.
    for (; k < MTState::N - M; ++k)
        mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
    for (; k < MTState::N - 1; ++k)
        mt[k] = twist(mt[k], mt[k + 1], mt[k + (M - MTState::N)]);
    mt[MTState::N - 1] = twist(mt[MTState::N - 1], mt[0], mt[M - 1]);
    s->index = 0;
}

} // namespace

void mt_seed(MTState* state, uint32_t seed)
{
    state->seed = seed;
    state->mt[0] = seed;
    for (uint32_t i = 1; i < MTState::N; ++i) {
        const uint32_t prev = state->mt[i - 1];
        state->mt[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
    }
    state->index = MTState::kRegenerate;
}

uint32_t mt_next(MTState* state)
{
    // A fresh seed or a spent state regenerates here; an unseeded one is seeded first.
    if (state->index >= MTState::kRegenerate) {
        if (state->index == MTState::kUnseeded)
            mt_seed(state, 5489u);
        regenerate(state);
    }
    uint32_t y = state->mt[state->index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
