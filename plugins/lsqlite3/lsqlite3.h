#pragma once

// "lsqlite3": SQLite 3 for scripts, with the public API of the lsqlite3
// library (databases, prepared statements, row iterators, result codes).
// Values always travel as bound parameters, never as SQL text.

#include <lua.hpp>

// Request 0 preloads "lsqlite3"; 2 and 3 answer "LuaSQLite3" and "1.0".
const char* lsqlite3_pluginMain(lua_State* L, int type);

// The opener: returns the module table.
int luaopen_lsqlite3(lua_State* L);
