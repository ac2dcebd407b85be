#include "vrkbrandom.h"

#include <cmath>
#include <cstdint>

#include "binderutil.h"
#include "mt19937.h"

namespace {

const char* const kClassName = "Morfel.random";
constexpr float kTwoPowMinus32 = 1.0f / 4294967296.0f;
constexpr int kSavedHeader = 3; // format mark, seed, index

// Lives in the userdata itself, so collecting it frees everything. The normal
// deviate is cached per generator: a shared cache would make one generator's
// values depend on the calls of every other one.
struct Generator
{
    MTState state;
    bool hasNormal;
    float normal;
};

Generator* checkGenerator(lua_State* L)
{
    return static_cast<Generator*>(luaL_checkudata(L, 1, kClassName));
}

// Truncation to unsigned 64 bits, then the low 32 bits. Out-of-range doubles
// are converted explicitly: NaN and negatives give 0, 2^64 and more saturate.
uint32_t seedFromNumber(lua_Number n)
{
    if (!(n > 0))
        return 0;
    if (n >= 18446744073709551616.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(static_cast<uint64_t>(n));
}

// A saved entry: truncation to unsigned 32 bits, saturating at both ends.
uint32_t wordFromNumber(lua_Number n)
{
    if (!(n > 0))
        return 0;
    if (n >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(n);
}

void reseed(Generator* g, lua_Number seed)
{
    mt_seed(&g->state, seedFromNumber(seed));
    g->hasNormal = false;
}

int randomNew(lua_State* L)
{
    const lua_Number seed = binderutil_checkNumber(L, 1);
    auto* g = static_cast<Generator*>(lua_newuserdata(L, sizeof(Generator)));
    reseed(g, seed);
    luaL_getmetatable(L, kClassName);
    lua_setmetatable(L, -2);
    return 1;
}

int getseed(lua_State* L)
{
    lua_pushnumber(L, checkGenerator(L)->state.seed);
    return 1;
}

int setseed(lua_State* L)
{
    Generator* g = checkGenerator(L);
    reseed(g, binderutil_checkNumber(L, 2));
    return 0;
}

int getu32(lua_State* L)
{
    lua_pushnumber(L, mt_next(&checkGenerator(L)->state));
    return 1;
}

int getf32(lua_State* L)
{
    const float value = static_cast<float>(mt_next(&checkGenerator(L)->state)) * kTwoPowMinus32;
    lua_pushnumber(L, value);
    return 1;
}

// Box-Muller: one draw computes a pair, returns the cosine half and keeps the
// sine half for the next call.
int getf32normal(lua_State* L)
{
    Generator* g = checkGenerator(L);
    if (g->hasNormal) {
        g->hasNormal = false;
        lua_pushnumber(L, g->normal);
        return 1;
    }
    // +1 keeps u1 in (0, 1], away from log(0).
    const uint64_t first = static_cast<uint64_t>(mt_next(&g->state)) + 1;
    const float u1 = static_cast<float>(first) * kTwoPowMinus32;
    const float r = static_cast<float>(std::sqrt(-2.0 * std::log(static_cast<double>(u1))));
    const float angle = static_cast<float>(mt_next(&g->state)) * kTwoPowMinus32 * 6.283186f;
    g->normal = static_cast<float>(std::sin(static_cast<double>(angle))) * r;
    g->hasNormal = true;
    lua_pushnumber(L, r * static_cast<float>(std::cos(static_cast<double>(angle))));
    return 1;
}

// {1, seed, index, mt[0] .. mt[623]}; the words only when the generator has
// been seeded.
int save(lua_State* L)
{
    const MTState& s = checkGenerator(L)->state;
    const bool words = s.index != MTState::kUnseeded;
    lua_createtable(L, kSavedHeader + (words ? MTState::N : 0), 0);
    lua_pushnumber(L, 1);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, s.seed);
    lua_rawseti(L, -2, 2);
    lua_pushnumber(L, s.index);
    lua_rawseti(L, -2, 3);
    if (words) {
        for (int i = 0; i < MTState::N; ++i) {
            lua_pushnumber(L, s.mt[i]);
            lua_rawseti(L, -2, kSavedHeader + 1 + i);
        }
    }
    return 1;
}

uint32_t savedWord(lua_State* L, int position)
{
    lua_rawgeti(L, 2, position);
    const uint32_t word = wordFromNumber(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return word;
}

// Applies as much of the array as it holds: the seed from two entries on, the
// index from three, then the words. true only for a complete state. An index
// the generator cannot draw from refuses the whole array.
int restore(lua_State* L)
{
    Generator* g = checkGenerator(L);
    binderutil_checkType(L, 2, LUA_TTABLE);
    const size_t n = lua_objlen(L, 2);
    if (n < 2) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const uint32_t seed = savedWord(L, 2);
    const uint32_t index = n >= 3 ? savedWord(L, 3) : 0;
    if (n >= 3 && index > static_cast<uint32_t>(MTState::kUnseeded)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    MTState& s = g->state;
    s.seed = seed;
    g->hasNormal = false;
    bool complete = false;
    if (n >= 3) {
        s.index = static_cast<int32_t>(index);
        if (s.index == MTState::kUnseeded) {
            complete = true;
        } else {
            const size_t words = n - kSavedHeader < MTState::N ? n - kSavedHeader : MTState::N;
            for (size_t i = 0; i < words; ++i)
                s.mt[i] = savedWord(L, kSavedHeader + 1 + static_cast<int>(i));
            complete = words == MTState::N;
        }
    }
    lua_pushboolean(L, complete);
    return 1;
}

} // namespace

void vrkb_registerRandom(lua_State* L, int table)
{
    static const luaL_Reg methods[] = {
        {"getseed", getseed}, {"setseed", setseed}, {"getu32", getu32},   {"getf32", getf32},
        {"getf32normal", getf32normal}, {"save", save}, {"restore", restore}, {nullptr, nullptr},
    };
    luaL_newmetatable(L, kClassName);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, methods);
    lua_pop(L, 1);

    lua_newtable(L);
    lua_pushcfunction(L, randomNew);
    lua_setfield(L, -2, "new");
    lua_setfield(L, table, "random");
}
