#pragma once

// "vrkb".random: seeded MT19937 generators for scripts, whose whole state can
// be saved as a Lua array and restored (to replay a round, or to keep it).

#include <lua.hpp>

// Creates the metatable "Morfel.random" and sets table.random = {new = ...}.
void vrkb_registerRandom(lua_State* L, int table);
